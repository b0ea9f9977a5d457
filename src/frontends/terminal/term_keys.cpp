// term keys — the keys among the codes read from a terminal (see
// term_keys.h). No switches. Depends on nothing.
#include "frontends/terminal/term_keys.h"

namespace {

constexpr int kIntroducer = '[';   // ESC [ begins a control sequence
constexpr int kSingleShift = 'O';  // ESC O begins a key's SS3 form
constexpr int kFinalLow = 0x40;    // a sequence's final byte: 0x40 .. 0x7E
constexpr int kFinalHigh = 0x7E;

// Appends a key to those handed out.
void handOut(TERMKeys* keys, int code) { keys->codes[keys->count++] = code; }

}  // namespace

// Escape held until the next code says whether a sequence begins.
TERMKeys TERMKeyReaderFeed(TERMKeyReader* reader, int code) {
  TERMKeys keys = {};
  if (reader->state == kTERMKeysSequence) {
    if (code >= kFinalLow && code <= kFinalHigh) {
      reader->state = kTERMKeysPlain;
    }
    return keys;
  }
  if (reader->state == kTERMKeysEscape) {
    if (code == kIntroducer || code == kSingleShift) {
      reader->state = kTERMKeysSequence;
      return keys;
    }
    reader->state = kTERMKeysPlain;
    handOut(&keys, kTERMEscapeKey);
  }
  if (code == kTERMEscapeKey) {
    reader->state = kTERMKeysEscape;
    return keys;
  }
  handOut(&keys, code);
  return keys;
}

// A held Escape is handed out now.
TERMKeys TERMKeyReaderIdle(TERMKeyReader* reader) {
  TERMKeys keys = {};
  if (reader->state != kTERMKeysEscape) return keys;
  reader->state = kTERMKeysPlain;
  handOut(&keys, kTERMEscapeKey);
  return keys;
}
