// asciidemo-serve's program: the command line, the scene, the server.
#include <string>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/cli_message.h"
#include "frontends/serve/serve_options.h"
#include "frontends/serve/serve_server.h"
#include "frontends/signals/signals.h"

int main(int argc, char* argv[]) {
  SERVEOptions options;
  const int status =
      CLIParse(&kSERVECommandLine, SERVEParseOptions, argc, argv, &options);
  if (status != kCLIRun) return status;
  // One scene for every viewer, so one scroll text.
  const std::string scrollText =
      CLIScrollText(options.message, kDEMOScrollTextWindowed);
  DEMOInitScene(scrollText.c_str());
  if (!DEMOSceneReady()) {
    return CLIFailure(kSERVECommandLine.name, "out of memory");
  }
  int stopSignal = 0;
  const int served = SERVERun(SERVEDefaultConfig(options), &stopSignal);
  if (stopSignal != 0) SIGNALSEndByStop(stopSignal);
  return served;
}
