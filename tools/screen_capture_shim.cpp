// A preload library (LD_PRELOAD) that sees what an SDL 1.2 program shows,
// for the tests of the programs and for scripts/soak; everything it does
// is asked for through the environment, and nothing is done unasked.
//
// Counting: with CAPTURE_COUNT_FILE naming a file of at least 8 bytes, the
// first 8 are a 64-bit count in the machine's byte order, mapped shared and
// increased by one each time the program presents its screen (SDL_Flip,
// SDL_UpdateRect): the frames shown, readable from outside while it runs.
// Capturing: with CAPTURE_FILE naming a file, each present appends the
// screen's pixels to it as 0x00RRGGBB words (little-endian, rows top to
// bottom), one frame after another; the frames' size goes to
// CAPTURE_FILE.size as "WIDTH HEIGHT".
// With CAPTURE_EVENT_AT=k and CAPTURE_EVENT set, the k-th present (from 1)
// also queues events for the program to find before its next frame:
// CAPTURE_EVENT is a comma-separated list of KEY (a key symbol, decimal: a
// press alone, the key still held), tap:KEY (a press and its release, as a
// short tap between two frames gives) and quit (a close request).
// CAPTURE_DEPTH=N makes a mode asked at the desktop's depth (0) N bits deep
// instead: SDL's dummy driver has an 8-bit desktop, and exact colours need
// 32 bits. When the program shuts SDL down (SDL_Quit, which restores the
// screen), "quit" is written to CAPTURE_FILE.quit, or "quit inside a signal
// handler" when signals are blocked then, as they are while a handler runs
// (shutting SDL down there can hang in the X library). Built with the
// programs (tools/CMakeLists.txt).
#include <SDL/SDL.h>
#include <dlfcn.h>     // dlsym(RTLD_NEXT)
#include <fcntl.h>     // open: the count file
#include <signal.h>    // sigprocmask: blocked while a handler runs
#include <sys/mman.h>  // mmap: the count shared with the reader
#include <unistd.h>    // close

#include <algorithm>  // min
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // getenv, strtol
#include <cstring>  // memcpy
#include <string>
#include <vector>

namespace {

constexpr int kDecimal = 10;

int gPresents = 0;  // presents seen so far
uint64_t* gCount = nullptr;  // the mapped count of CAPTURE_COUNT_FILE, or
                             // null while not (yet) mapped

// Adds one to the count in CAPTURE_COUNT_FILE, mapping it at the first
// present; nothing when the variable is unset or the file cannot be mapped.
void count() {
  if (gCount == nullptr) {
    const char* file = std::getenv("CAPTURE_COUNT_FILE");
    const int fd = file != nullptr ? open(file, O_RDWR) : -1;
    if (fd < 0) return;
    void* map = mmap(nullptr, sizeof *gCount, PROT_READ | PROT_WRITE,
                     MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return;
    gCount = static_cast<uint64_t*>(map);
  }
  // One whole 64-bit store, so that a reader never sees half of it.
  __atomic_add_fetch(gCount, 1, __ATOMIC_RELAXED);
}

// Appends the screen's pixels to the capture file.
void capture(SDL_Surface* screen) {
  const char* file = std::getenv("CAPTURE_FILE");
  if (file == nullptr || screen == nullptr) return;
  if (SDL_MUSTLOCK(screen)) SDL_LockSurface(screen);
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(screen->w) * size_t(screen->h));
  const int bytes = screen->format->BytesPerPixel;
  for (int y = 0; y < screen->h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(screen->pixels) +
                         size_t(y) * screen->pitch;
    for (int x = 0; x < screen->w; ++x) {
      uint32_t value = 0;
      std::memcpy(&value, row + size_t(x) * bytes, size_t(bytes));
      uint8_t red = 0;
      uint8_t green = 0;
      uint8_t blue = 0;
      SDL_GetRGB(value, screen->format, &red, &green, &blue);
      pixels.push_back(uint32_t{red} << 16 | uint32_t{green} << 8 | blue);
    }
  }
  if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
  if (FILE* out = std::fopen(file, "ab")) {
    std::fwrite(pixels.data(), sizeof pixels[0], pixels.size(), out);
    std::fclose(out);
  }
  if (FILE* size = std::fopen((std::string(file) + ".size").c_str(), "w")) {
    std::fprintf(size, "%d %d\n", screen->w, screen->h);
    std::fclose(size);
  }
}

constexpr const char* kTapPrefix = "tap:";  // a press and its release

// Queues a key event of the key symbol (decimal text).
void pushKey(Uint8 type, const std::string& symbol) {
  SDL_Event event = {};
  event.type = type;
  event.key.type = type;
  event.key.keysym.sym =
      static_cast<SDLKey>(std::strtol(symbol.c_str(), nullptr, kDecimal));
  SDL_PushEvent(&event);
}

// Queues one event of the list: quit, tap:KEY or KEY.
void pushEvent(const std::string& what) {
  const std::string tap = kTapPrefix;
  if (what == "quit") {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  } else if (what.compare(0, tap.size(), tap) == 0) {
    pushKey(SDL_KEYDOWN, what.substr(tap.size()));
    pushKey(SDL_KEYUP, what.substr(tap.size()));
  } else {
    pushKey(SDL_KEYDOWN, what);
  }
}

// Queues the events asked for at this present, if any, in their order.
void queueEvents() {
  const char* at = std::getenv("CAPTURE_EVENT_AT");
  const char* what = std::getenv("CAPTURE_EVENT");
  if (at == nullptr || what == nullptr ||
      std::strtol(at, nullptr, kDecimal) != gPresents) {
    return;
  }
  const std::string list = what;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    pushEvent(list.substr(start, comma - start));
    start = comma + 1;
  }
}

// Whether any signal below the real-time range is in the set (SIGKILL and
// SIGSTOP cannot be blocked).
bool blockedSignal(const sigset_t& set) {
  for (int number = 1; number < SIGRTMIN; ++number) {
    if (number != SIGKILL && number != SIGSTOP && sigismember(&set, number)) {
      return true;
    }
  }
  return false;
}

// One present: count, capture, maybe queue events.
void presented(SDL_Surface* screen) {
  count();
  capture(screen);
  ++gPresents;
  queueEvents();
}

}  // namespace

extern "C" SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp,
                                         Uint32 flags) {
  using SetMode = SDL_Surface* (*)(int, int, int, Uint32);
  static SetMode real =
      reinterpret_cast<SetMode>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
  const char* depth = std::getenv("CAPTURE_DEPTH");
  if (bpp == 0 && depth != nullptr) bpp = int(std::strtol(depth, nullptr, kDecimal));
  return real(width, height, bpp, flags);
}

extern "C" int SDL_Flip(SDL_Surface* screen) {
  using Flip = int (*)(SDL_Surface*);
  static Flip real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
  const int result = real(screen);
  presented(screen);
  return result;
}

extern "C" void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y,
                               Uint32 w, Uint32 h) {
  using Update = void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);
  static Update real =
      reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateRect"));
  real(screen, x, y, w, h);
  presented(screen);
}

// SDL's shutdown, noted in CAPTURE_FILE.quit with whether it ran inside a
// signal handler.
extern "C" void SDL_Quit() {
  using Quit = void (*)();
  static Quit real = reinterpret_cast<Quit>(dlsym(RTLD_NEXT, "SDL_Quit"));
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  real();
  const char* file = std::getenv("CAPTURE_FILE");
  if (file == nullptr) return;
  if (FILE* quit = std::fopen((std::string(file) + ".quit").c_str(), "w")) {
    std::fputs(blockedSignal(blocked) ? "quit inside a signal handler" : "quit",
               quit);
    std::fclose(quit);
  }
}
