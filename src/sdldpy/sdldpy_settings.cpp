// sdldpy settings — the library's default video flags word: windowed.
//
// A weak definition in a file of its own, so that a program's definition
// (the full-screen program's) takes its place at link time, and so that the
// display's code never sees this value as a constant it could fold in.
#include <cstdint>

#include "sdldpy/sdldpy.h"

extern const uint32_t SDLDPYVideoFlags __attribute__((weak)) =
    kSDLDPYFlagsWindowed;
