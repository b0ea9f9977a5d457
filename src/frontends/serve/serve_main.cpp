// asciidemo-serve's program (see serve_options.h and serve_server.h): reads
// the command line, makes the scene and serves it until the frame limit or
// a stop signal, then ends the way that signal would have ended it. No
// switches. Depends on the scene, the signal handling, the shared command
// line and the server.
#include "demo/demo_scene.h"
#include "demo/demo_signals.h"
#include "frontends/cli/cli.h"
#include "frontends/serve/serve_options.h"
#include "frontends/serve/serve_server.h"

// Options, scene, server.
int main(int argc, char* argv[]) {
  SERVEOptions options;
  const int status = SERVEParseOptions(argc, argv, &options);
  if (status != kCLIExitOk) return status;
  if (options.action != CLIAction::kRun) {
    return CLIAnswer(&kSERVECommandLine, options.action);
  }
  DEMOInitScene();
  if (!DEMOSceneReady()) {
    return CLIFailure(kSERVECommandLine.name, "out of memory");
  }
  int stopSignal = 0;
  const int served = SERVERun(SERVEDefaultConfig(options), &stopSignal);
  if (stopSignal != 0) DEMODieOfSignal(stopSignal);
  return served;
}
