// serve keys — the viewers' quit keys and view keys.
#include "frontends/serve/serve_keys.h"

#include "frontends/tty/tty_view.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kCtrlD = 4;

// Whether the key ends the session.
bool endsSession(int code) {
  return code == 'q' || code == 'Q' || code == kTTYEscapeKey ||
         code == kCtrlC || code == kCtrlD;
}

// Whether the key is for the viewer's view or the line of keys.
bool forTheView(int code) {
  return code == kTTYViewSwitchKey || code == kTTYViewFollowKey ||
         code == kTTYKeyUp || code == kTTYKeyDown || code == kTTYKeyLeft ||
         code == kTTYKeyRight || code == kTTYKeyHome ||
         code == kSERVEHelpKey;
}

// Whether one of the keys ends the session; view keys before it are kept.
bool sortKeys(const TTYKeys& keys, SERVEViewKeys* viewKeys) {
  for (int32_t i = 0; i < keys.count; ++i) {
    const int code = keys.codes[i];
    if (endsSession(code)) return true;
    if (forTheView(code) && viewKeys->count < kSERVEMostViewKeys) {
      viewKeys->codes[viewKeys->count++] = code;
    }
  }
  return false;
}

}  // namespace

bool SERVEKeysFeed(TTYKeyReader* reader, const char* bytes, size_t count,
                   SERVEViewKeys* viewKeys) {
  for (size_t i = 0; i < count; ++i) {
    const int code = static_cast<unsigned char>(bytes[i]);
    if (sortKeys(TTYKeyReaderFeed(reader, code), viewKeys)) return true;
  }
  return false;
}

bool SERVEKeysIdle(TTYKeyReader* reader) {
  const TTYKeys keys = TTYKeyReaderIdle(reader);
  for (int32_t i = 0; i < keys.count; ++i) {
    if (endsSession(keys.codes[i])) return true;
  }
  return false;
}
