// cli message — the --message option's table row.
#include "frontends/cli/cli_message.h"

#include "demo/demo_scene.h"

// The texts below spell the scene's limit out.
static_assert(kDEMOMessageMost == 1000, "the --message texts say 1 to 1000");

const CLIOption kCLIMessageOption = {
    "message",
    CLIArgument::kText,
    "TEXT",
    0,
    0,
    nullptr,
    "scroll TEXT instead of the demo's own text: 1 to 1000\n"
    "printable ASCII characters (space to '~')",
    DEMOMessageValid,
    "1 to 1000 printable ASCII characters (space to '~')",
};

std::string CLIScrollText(const char* message, const char* fallback) {
  return message != nullptr ? DEMOScrollTextOf(message) : fallback;
}
