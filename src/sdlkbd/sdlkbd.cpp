// sdlkbd: the keyboard record, its trace and the event polling.
#include "sdlkbd/sdlkbd.h"

#include <SDL/SDL.h>

#include <cstdint>
#include <cstdio>   // printf
#include <cstdlib>  // free

#include "sdldpy/sdldpy.h"
#include "util/util.h"

namespace {

// Whether the operations print their trace lines: off. A test build turns
// it on with -DASCIIDEMO_SDLKBD_TRACE=1 to see every line.
#ifndef ASCIIDEMO_SDLKBD_TRACE
#define ASCIIDEMO_SDLKBD_TRACE 0
#endif
constexpr bool kSDLKBDTrace = ASCIIDEMO_SDLKBD_TRACE != 0;

constexpr int kBufferBytes = 8;     // size of the key buffer
constexpr int32_t kLowByte = 0xFF;  // the part of a key symbol that is kept

const char* const kErrNoSDL = "ERR SDL not init'ed\n";
const char* const kErrVoid = "ERR void parameter\n";
const char* const kErrNoDisplay = "ERR no display\n";

// ---- Module state -------------------------------------------------------

SDLKBD* gKeyboard = nullptr;  // the one keyboard, or null

// Prints one fixed trace line when the trace is on.
void trace(const char* line) {
  if (kSDLKBDTrace) std::printf("%s", line);
}

// Prints the two trace lines of a key-down when the trace is on.
void traceKey(SDLKey symbol, char code) {
  if (kSDLKBDTrace) {
    std::printf("keyName=%s\n", SDL_GetKeyName(symbol));
    std::printf("keySym=%c\n", code);
  }
}

// The entry and exit trace of one operation: "<name>_\n" when made,
// "_<name>\n" when the operation returns, whichever way it leaves.
class TraceScope {
 public:
  explicit TraceScope(const char* name) : name_(name) {
    if (kSDLKBDTrace) std::printf("%s_\n", name_);
  }
  ~TraceScope() {
    if (kSDLKBDTrace) std::printf("_%s\n", name_);
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  const char* name_;  // the operation's name (a string literal)
};

}  // namespace

// ---- Record -------------------------------------------------------------

SDLKBD* SDLKBDNew() {
  const TraceScope scope("SDLKBDNew");
  if (SDLDPYCurrent() == nullptr) {
    trace(kErrNoSDL);
    return nullptr;
  }
  if (gKeyboard == nullptr) {
    SDLKBD* keyboard = static_cast<SDLKBD*>(MEMAlloc(1, sizeof(SDLKBD)));
    char* buffer = static_cast<char*>(MEMAlloc(kBufferBytes, 1));
    if (keyboard == nullptr || buffer == nullptr) {
      std::free(buffer);
      std::free(keyboard);
      return nullptr;
    }
    keyboard->buffer = buffer;
    gKeyboard = keyboard;
  }
  return gKeyboard;
}

void SDLKBDFree(SDLKBD** keyboard) {
  const TraceScope scope("SDLKBDFree");
  if (keyboard == nullptr || *keyboard == nullptr || *keyboard != gKeyboard) {
    trace(kErrVoid);
    return;
  }
  std::free(gKeyboard->buffer);
  std::free(gKeyboard);
  gKeyboard = nullptr;
  *keyboard = nullptr;
}

// ---- Placeholders of the value operations --------------------------------

const char* SDLKBDToASCII(const SDLKBD* keyboard) {
  const TraceScope scope("SDLKBDToASCII");
  if (keyboard == nullptr) {
    trace(kErrVoid);
    return nullptr;
  }
  return "";
}

SDLKBD* SDLKBDFromASCII(const char* text) {
  const TraceScope scope("SDLKBDFromASCII");
  if (text == nullptr) trace(kErrVoid);
  return nullptr;
}

int SDLKBDEqual(const SDLKBD* a, const SDLKBD* b) {
  const TraceScope scope("SDLKBDEqual");
  if (a == nullptr || b == nullptr) {
    trace(kErrVoid);
    return 0;
  }
  return a == b ? 1 : 0;
}

SDLKBD* SDLKBDCopy(const SDLKBD* keyboard) {
  const TraceScope scope("SDLKBDCopy");
  if (keyboard == nullptr) trace(kErrVoid);
  return nullptr;
}

// ---- Polling ------------------------------------------------------------

void SDLKBDGetKey(SDLKBD* keyboard) {
  const TraceScope scope("SDLKBDGetKey");
  if (SDLDPYCurrent() == nullptr) {
    trace(kErrNoDisplay);
    return;
  }
  if (keyboard == nullptr) {
    trace(kErrVoid);
    return;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_KEYDOWN) {
      const char code = static_cast<char>(
          static_cast<uint8_t>(event.key.keysym.sym & kLowByte));
      keyboard->buffer[kSDLKBDKeyByte] = code;
      traceKey(event.key.keysym.sym, code);
    } else if (event.type == SDL_KEYUP) {
      keyboard->buffer[kSDLKBDKeyByte] = 0;
    }
  }
}
