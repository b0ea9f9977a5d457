// sdldpy — the display: the one SDL 1.2 video surface and the showing of
// images on it.
//
// There is at most one display; operations recognise it by comparing the
// handle they are given with SDLDPYCurrent(). The video mode flags are the
// program's build setting: windowed unless the program sets the full-screen
// word (SDLDPYSetVideoFlags) before its first mode. The window and icon
// caption is "KOVA4018".
//
// Error switch: kSDLDPYErrorReports (sdldpy.cpp), off; a build turns it on
// with -DASCIIDEMO_SDLDPY_REPORTS=1. When on, every failed test makes the
// report "SDLDPY error\n", which goes through util's report sink (standard
// output by default; see ERRSetSink in util/util.h); either way the
// operation then returns without other effect (null or false where a value
// is returned).
//
// Null handles: every operation tests its display handle (null, or any
// handle that is not the one display, is refused as stated per operation;
// SDLDPYSetMode refuses only null) and its image. Precondition: SDL is
// initialised, or may be brought up by the first video mode; SDL_Quit only
// after SDLDPYFree.
#pragma once

#include <cstdint>  // int32_t, uint32_t

#include "img/img.h"

struct SDLDPY {
  int width;   // screen width as requested by the last successful mode
  int height;  // screen height likewise
  int bpp;     // bits per pixel of the screen surface, as SDL reports them
};

// Video flags of a windowed build: SDL_ANYFORMAT | SDL_HWSURFACE.
constexpr uint32_t kSDLDPYFlagsWindowed = 0x10000001u;
// Video flags of a full-screen build: SDL_FULLSCREEN | SDL_ANYFORMAT |
// SDL_HWSURFACE.
constexpr uint32_t kSDLDPYFlagsFullScreen = 0x90000001u;

// Sets the build's video flags word, which every later mode uses:
// kSDLDPYFlagsWindowed until a program sets another (the full-screen
// program sets kSDLDPYFlagsFullScreen once at start, before SDLDPYNew).
// Any word is taken; SDL judges it when a mode is set.
void SDLDPYSetVideoFlags(uint32_t flags);

// The build's video flags word in effect.
uint32_t SDLDPYVideoFlags();

// The one display, or null when none exists.
SDLDPY* SDLDPYCurrent();

// Creates the display and sets a first 256 × 256 mode (returning the display
// whether or not the mode was granted). A display that exists already is
// returned after a report. Null after a report when memory runs out.
SDLDPY* SDLDPYNew();

// Releases the screen surface and the display and sets the caller's handle
// to null; a null address or a handle that is not the display: report. A
// later SDLDPYNew creates a fresh display.
void SDLDPYFree(SDLDPY** display);

// Constant empty text for the display; null after a report otherwise.
const char* SDLDPYToASCII(const SDLDPY* display);

// Always null; reports for a null text or when a display exists.
SDLDPY* SDLDPYFromASCII(const char* text);

// True only when both handles are the display; reports and gives false in
// every other case.
bool SDLDPYEqual(const SDLDPY* a, const SDLDPY* b);

// The display itself when given the display; null after a report otherwise.
SDLDPY* SDLDPYCopy(SDLDPY* display);

// Sets a video mode of width × height at the desktop's depth with the
// build's flags and records it in the display (any non-null handle stands
// for it). Null handle, negative size or no display: report, no SDL call. A
// refused mode: report, no screen surface, the recorded size kept.
void SDLDPYSetMode(SDLDPY* display, int width, int height);

// Shows the image at the screen's top-left corner through SDL's format
// conversion and presents the screen; an image larger than the screen shows
// its top-left part. Report and nothing else for a foreign handle, a missing
// image or pixel array, no screen surface, an image wider than 16383 pixels
// (a row beyond SDL 1.2's 16-bit pitch), or a surface SDL cannot make.
// Built with Emscripten it copies the pixels into the screen instead, made
// opaque in the screen's channel order (report and nothing else for a
// screen that is not 32 bits deep), as SDLDPYShowPixels and SDLDPYCopyImage
// then do too.
void SDLDPYShowImage(SDLDPY* display, const IMG* image);

// Shows an image of exactly the screen's size by lending its pixels to the
// screen surface while presenting. Report and nothing else for a foreign
// handle, a missing image or pixel array, another size, no screen surface,
// or a screen that is not 32 bits deep with rows width × 4 bytes apart.
void SDLDPYShowPixels(SDLDPY* display, const IMG* image);

// Copies an image of exactly the screen's size into the screen's pixel
// memory, row by row at the screen's own row pitch, and presents the screen.
// Report and nothing else for a foreign handle, a missing image or pixel
// array, another size, no screen surface, or a screen that is not 32 bits
// deep; never writes outside the screen's pixel memory.
void SDLDPYCopyImage(SDLDPY* display, const IMG* image);

// Shows the image at the screen's top-left corner with each of its pixels
// as a scale × scale block, the screen's pixels exactly those that
// SDLDPYShowImage shows of IMGScale's copy of it at that scale, and
// presents the screen. On a screen of 32-bit pixels in the image's channel
// order (0x00RRGGBB, no alpha) the visible part is written straight into
// the screen's pixel memory, with no surface or image made; on any other
// screen it goes through IMGScale's copy (the image itself at scale 1) and
// SDLDPYShowImage, which then refuses what it refuses. Report and nothing
// else for a foreign handle, a missing image or pixel array, a scale below
// 1, a scaled size beyond INT32_MAX, no screen surface, a screen that cannot
// be locked, or a copy that cannot be made.
void SDLDPYShowImageScaled(SDLDPY* display, const IMG* image, int32_t scale);

// The module's error report: "SDLDPY error\n" through ERRReport when the
// switch is on.
void SDLDPYError();
