// serve keys — the viewers' key filter (see serve_keys.h). No switches.
// Depends on nothing.
#include "frontends/serve/serve_keys.h"

namespace {

constexpr char kEscape = '\033';
constexpr char kCtrlC = '\003';
constexpr char kCtrlD = '\004';
constexpr char kIntroducer = '[';   // ESC [ begins a control sequence
constexpr char kSingleShift = 'O';  // ESC O: one more byte (SS3)
constexpr unsigned char kFinalLow = 0x40;   // a sequence's final byte:
constexpr unsigned char kFinalHigh = 0x7E;  // 0x40 .. 0x7E

// Whether a plain byte ends the session.
bool ends(char byte) {
  return byte == 'q' || byte == 'Q' || byte == kCtrlC || byte == kCtrlD;
}

}  // namespace

// A small state machine: Escape held until the next byte tells.
bool SERVEKeysFeed(SERVEKeys* keys, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = bytes[i];
    switch (keys->state) {
      case kSERVEKeysSequence: {
        const unsigned char code = static_cast<unsigned char>(byte);
        if (code >= kFinalLow && code <= kFinalHigh) {
          keys->state = kSERVEKeysPlain;
        }
        continue;
      }
      case kSERVEKeysSingleShift:
        keys->state = kSERVEKeysPlain;
        continue;
      case kSERVEKeysEscape:
        if (byte == kIntroducer) {
          keys->state = kSERVEKeysSequence;
          continue;
        }
        if (byte == kSingleShift) {
          keys->state = kSERVEKeysSingleShift;
          continue;
        }
        // Escape then anything else (Alt and a key): the Escape counts.
        keys->state = kSERVEKeysPlain;
        return true;
      default:
        break;
    }
    if (byte == kEscape) {
      keys->state = kSERVEKeysEscape;
      continue;
    }
    if (ends(byte)) return true;
  }
  return false;
}

// A held Escape alone.
bool SERVEKeysIdle(SERVEKeys* keys) {
  if (keys->state != kSERVEKeysEscape) return false;
  keys->state = kSERVEKeysPlain;
  return true;
}
