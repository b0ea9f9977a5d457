// cli message — the option of every program that shows the scroller
// (asciidemo-term, asciidemo-play, asciidemo-record, asciidemo-serve):
// "--message TEXT" scrolls TEXT in place of the built-in scroll text. One
// table row, so that every program says the same in its usage and refuses
// a wrong text in the same words; the rule is the scene's
// (DEMOMessageValid), and the scene's DEMOScrollTextOf pads an accepted
// text for the scroller.
#pragma once

#include <string>

#include "frontends/cli/cli.h"

// "--message TEXT": a text that DEMOMessageValid accepts (1 to
// kDEMOMessageMost printable ASCII characters); anything else is refused
// in one line that names the option and what it allows.
extern const CLIOption kCLIMessageOption;

// The scroll text a program shows: the --message text as DEMOScrollTextOf
// pads it when message is not null, else fallback (a built-in text). The
// caller keeps the result for as long as the scene runs.
std::string CLIScrollText(const char* message, const char* fallback);
