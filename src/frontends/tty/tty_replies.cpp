// tty replies — the reading of the synchronized-output query's answers.
#include "frontends/tty/tty_replies.h"

namespace {

constexpr char kEscape = '\033';
constexpr char kIntroducer = '[';      // ESC [ begins a control sequence
constexpr char kPrivate = '?';         // ... ESC [ ? one of the answers
constexpr char kModeReport = '$';      // DECRPM: ESC [ ? mode ; state $ y
constexpr char kModeReportFinal = 'y';
constexpr char kAttributesFinal = 'c';  // DA1: ESC [ ? ... c
constexpr char kSeparator = ';';
constexpr int32_t kSyncMode = 2026;    // the synchronized-output mode
constexpr int32_t kModeSet = 1;        // DECRPM states that mean the mode
constexpr int32_t kModeReset = 2;      // is known and can be used
constexpr int32_t kModeAlwaysSet = 3;

// A whole number at text[*at], moving *at past it; 0 when there is none.
int32_t readNumber(const char* text, size_t end, size_t* at) {
  int32_t number = 0;
  while (*at < end && text[*at] >= '0' && text[*at] <= '9') {
    if (number < kSyncMode * 10) number = number * 10 + (text[*at] - '0');
    ++*at;
  }
  return number;
}

// The state in a DECRPM answer's parameters (text[begin .. end)) for mode
// 2026; -1 when it is about another mode.
int32_t syncStateOf(const char* text, size_t begin, size_t end) {
  size_t at = begin;
  if (readNumber(text, end, &at) != kSyncMode) return -1;
  if (at >= end || text[at] != kSeparator) return -1;
  ++at;
  return readNumber(text, end, &at);
}

}  // namespace

// ---- Synchronized output ------------------------------------------------------

// Answers are ESC [ ? parameters, then "$ y" (DECRPM) or "c" (DA1); every
// other byte, other sequences included, is a typed key.
void TTYScanReplies(const char* bytes, size_t count, bool complete,
                     TTYReplies* replies) {
  replies->syncMode = -1;
  replies->attributesSeen = false;
  replies->keys.clear();
  replies->pending = 0;
  size_t i = 0;
  while (i < count) {
    if (bytes[i] != kEscape) {
      replies->keys.push_back(bytes[i++]);
      continue;
    }
    size_t at = i + 1;
    const bool introduced = at >= count || bytes[at] == kIntroducer;
    if (at < count) ++at;
    const bool privateMark = at >= count || bytes[at] == kPrivate;
    if (!introduced || !privateMark) {
      replies->keys.push_back(bytes[i++]);
      continue;
    }
    if (at < count) ++at;
    const size_t parameters = at;
    while (at < count && ((bytes[at] >= '0' && bytes[at] <= '9') ||
                          bytes[at] == kSeparator)) {
      ++at;
    }
    const size_t parametersEnd = at;
    const bool report = at < count && bytes[at] == kModeReport;
    if (report) ++at;
    if (at >= count) {
      // Cut short: more may come, or, once complete, a begun answer is
      // dropped (ESC [ too: kept, it would take the next key typed for its
      // final byte) and a lone ESC was the Escape key.
      if (!complete) {
        replies->pending = count - i;
      } else if (i + 1 == count) {
        replies->keys.push_back(kEscape);
      }
      return;
    }
    const char final = bytes[at];
    if (!report && final == kAttributesFinal) {
      replies->attributesSeen = true;
    } else if (report && final == kModeReportFinal) {
      const int32_t state = syncStateOf(bytes, parameters, parametersEnd);
      if (state >= 0) replies->syncMode = state;
    } else {
      replies->keys.append(bytes + i, at + 1 - i);
    }
    i = at + 1;
  }
}

bool TTYRepliesAnswered(const TTYReplies& replies) {
  return replies.attributesSeen && replies.pending == 0;
}

// States 1 to 3: the terminal knows the mode and it can be set.
bool TTYSyncSupported(const TTYReplies& replies) {
  return replies.syncMode == kModeSet || replies.syncMode == kModeReset ||
         replies.syncMode == kModeAlwaysSet;
}
