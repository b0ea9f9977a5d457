// serve keys — the viewers' quit keys among those the shared key reader
// hands out (see serve_keys.h). No switches. Depends on the shared key
// reader.
#include "frontends/serve/serve_keys.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;

// Whether one of the keys ends the session.
bool endsSession(const TERMKeys& keys) {
  for (int32_t i = 0; i < keys.count; ++i) {
    const int code = keys.codes[i];
    if (code == 'q' || code == 'Q' || code == kTERMEscapeKey ||
        code == kCtrlC || code == kCtrlD) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Byte by byte through the reader, as key codes 0 .. 255.
bool SERVEKeysFeed(TERMKeyReader* reader, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int code = static_cast<unsigned char>(bytes[i]);
    if (endsSession(TERMKeyReaderFeed(reader, code))) return true;
  }
  return false;
}

// The reader's held Escape, if any.
bool SERVEKeysIdle(TERMKeyReader* reader) {
  return endsSession(TERMKeyReaderIdle(reader));
}
