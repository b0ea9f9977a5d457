// asciidemo-serve's program (see serve_options.h and serve_server.h): reads
// the command line, makes the scene and serves it until the frame limit or
// a stop signal, then ends as after any stop signal (by it, or with status
// 131 and no core file after SIGQUIT). No switches. Depends on the scene,
// the signal handling, the shared command line and the server.
#include "demo/demo_scene.h"
#include "demo/demo_signals.h"
#include "frontends/cli/cli.h"
#include "frontends/serve/serve_options.h"
#include "frontends/serve/serve_server.h"

// Options, scene, server.
int main(int argc, char* argv[]) {
  SERVEOptions options;
  const int status =
      CLIParse(&kSERVECommandLine, SERVEParseOptions, argc, argv, &options);
  if (status != kCLIRun) return status;
  DEMOInitScene(kDEMOScrollTextWindowed);
  if (!DEMOSceneReady()) {
    return CLIFailure(kSERVECommandLine.name, "out of memory");
  }
  int stopSignal = 0;
  const int served = SERVERun(SERVEDefaultConfig(options), &stopSignal);
  if (stopSignal != 0) DEMOEndByStopSignal(stopSignal);
  return served;
}
