// tty keys — the key reader.
#include "frontends/tty/tty_keys.h"

namespace {

constexpr int kIntroducer = '[';   // ESC [ begins a control sequence
constexpr int kSingleShift = 'O';  // ESC O begins a key's SS3 form
constexpr int kFinalLow = 0x40;    // a sequence's final byte: 0x40 .. 0x7E
constexpr int kFinalHigh = 0x7E;
constexpr int kSeparator = ';';    // between a sequence's parameters
constexpr int kHomeFinal = 'H';    // ESC [ H, ESC O H
constexpr int kNumberedFinal = '~';  // ESC [ n ~: keys by number
constexpr int32_t kHomeNumber = 1;   // ESC [ 1 ~ (VT220's Find, Home in
                                     // xterm's and the Linux console's)
constexpr int32_t kHomeNumberRxvt = 7;  // ESC [ 7 ~ (rxvt)
constexpr int32_t kParameterCap = 10000;  // larger numbers are no key's
constexpr int32_t kDecimal = 10;

// The arrow keys by final byte, 'A' .. 'D'.
constexpr int kArrows[] = {kTTYKeyUp, kTTYKeyDown, kTTYKeyRight,
                           kTTYKeyLeft};

// Appends a key to those handed out.
void handOut(TTYKeys* keys, int code) { keys->codes[keys->count++] = code; }

// The key a sequence ending in final stands for, or 0 when it is none.
int keyOf(const TTYKeyReader& reader, int final) {
  if (!reader.plain) return 0;
  if (final >= 'A' && final <= 'D') return kArrows[final - 'A'];
  if (final == kHomeFinal) return kTTYKeyHome;
  if (final == kNumberedFinal && reader.state == kTTYKeysSequence &&
      (reader.parameter == kHomeNumber ||
       reader.parameter == kHomeNumberRxvt)) {
    return kTTYKeyHome;
  }
  return 0;
}

// A code inside a sequence: its first parameter is gathered; anything but
// digits and separators (a private marker, an intermediate byte) makes it
// no key's.
void gather(TTYKeyReader* reader, int code) {
  if (code >= '0' && code <= '9') {
    if (!reader->later && reader->parameter < kParameterCap) {
      reader->parameter = reader->parameter * kDecimal + (code - '0');
    }
    return;
  }
  if (code == kSeparator) {
    // Later parameters (modifiers) are not looked at; the first is kept.
    reader->later = true;
    return;
  }
  reader->plain = false;
}

}  // namespace

// Escape held until the next code says whether a sequence begins.
TTYKeys TTYKeyReaderFeed(TTYKeyReader* reader, int code) {
  TTYKeys keys = {};
  if (reader->state == kTTYKeysSequence || reader->state == kTTYKeysShift) {
    if (code < kFinalLow || code > kFinalHigh) {
      gather(reader, code);
      return keys;
    }
    const int key = keyOf(*reader, code);
    reader->state = kTTYKeysPlain;
    if (key != 0) handOut(&keys, key);
    return keys;
  }
  if (reader->state == kTTYKeysEscape) {
    if (code == kIntroducer || code == kSingleShift) {
      reader->state =
          code == kIntroducer ? kTTYKeysSequence : kTTYKeysShift;
      reader->parameter = 0;
      reader->plain = true;
      reader->later = false;
      return keys;
    }
    reader->state = kTTYKeysPlain;
    handOut(&keys, kTTYEscapeKey);
  }
  if (code == kTTYEscapeKey) {
    reader->state = kTTYKeysEscape;
    return keys;
  }
  handOut(&keys, code);
  return keys;
}

// A held Escape is handed out now.
TTYKeys TTYKeyReaderIdle(TTYKeyReader* reader) {
  TTYKeys keys = {};
  if (reader->state != kTTYKeysEscape) return keys;
  reader->state = kTTYKeysPlain;
  handOut(&keys, kTTYEscapeKey);
  return keys;
}
