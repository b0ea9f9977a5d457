// serve session — one viewer's session step.
#include "frontends/serve/serve_session.h"

#include <cctype>   // tolower
#include <cstdio>   // snprintf: the turning away
#include <cstring>  // strlen

#include "frontends/tty/tty_replies.h"

namespace {

constexpr const char* kGoodbye = "Goodbye from asciidemo-serve.\r\n";
constexpr const char* kShort =
    "asciidemo-serve: the server is short of resources; please try again "
    "later.\r\n";
constexpr size_t kTurnAwayBytes = 128;  // that line, with a type's name
constexpr const char* kNoCursorFormat =  // as asciidemo-term says it
    "asciidemo-serve: cannot use terminal type '%s': it cannot move the "
    "cursor.\r\n";

// A window side: 0 stays 0 (unknown), more is clamped.
int32_t side(int32_t value, int32_t most) {
  if (value < 0) return 0;
  return value < most ? value : most;
}

// Unanswered requests count as refused.
void giveUp(SERVESession* session) {
  if (session->windowAnswer == SERVEAnswer::kUnanswered) {
    session->windowAnswer = SERVEAnswer::kRefused;
  }
  if (session->typeAnswer == SERVEAnswer::kUnanswered) {
    session->typeAnswer = SERVEAnswer::kRefused;
  }
}

// Acts on the view keys typed since the last step, against the frame the
// canvas holds: the view changes, '?' shows the line of keys again.
void takeViewKeys(SERVESession* session, const SERVEMoment& moment) {
  SERVEViewKeys& keys = session->viewKeys;
  for (int32_t i = 0; i < keys.count; ++i) {
    if (keys.codes[i] == kSERVEHelpKey) {
      session->keysLine = true;
      session->keysLineUntil = moment.now + session->times->keysLineTime;
      continue;
    }
    TTYViewKey(&session->view, keys.codes[i], moment.canvas, moment.frame,
                session->columns, session->rows);
  }
  keys.count = 0;
}

// The session ends with these bytes: its goodbye goes out, then it is
// closed.
SERVEStep endWith(SERVESession* session, const char* reason, int64_t now,
                  const char* bytes, std::string* out) {
  session->reason = reason;
  session->phase = SERVEPhase::kEnding;
  session->phaseSince = now;
  out->append(bytes);
  return SERVEStep::kEnd;
}

// The negotiation is settled and the probe answered (or not asked): frames
// from the next one on.
SERVEStep startPlaying(SERVESession* session, const SERVEMoment& moment,
                       bool sync, std::string* out) {
  session->sync = sync;
  // A size that came while probing is the one to draw for.
  SERVESessionWindowSize(*session, &session->columns, &session->rows);
  session->keysLine = true;
  session->keysLineUntil = moment.now + session->times->keysLineTime;
  takeViewKeys(session, moment);
  session->phase = SERVEPhase::kPlaying;
  *out += SERVEEnterBytes(*session->caps);
  return SERVEStep::kPlay;
}

// A settled negotiation: the terminal looked up, then turned away, played
// to at once (a raw connection: no terminal to ask), or probed.
SERVEStep afterNegotiation(SERVESession* session, const SERVEMoment& moment,
                           std::string* out) {
  SERVETypeVerdict verdict = SERVETypeVerdict::kUnknown;
  std::shared_ptr<const SERVECaps> caps =
      SERVECapsOf(session->type, &verdict);
  SERVESessionWindowSize(*session, &session->columns, &session->rows);
  if (verdict == SERVETypeVerdict::kNoCursor) {
    // Not a byte of cursor control for it, not even the probe.
    char line[kTurnAwayBytes];
    std::snprintf(line, sizeof line, kNoCursorFormat, session->type);
    return endWith(session, kSERVEEndNoCursor, moment.now, line, out);
  }
  if (verdict == SERVETypeVerdict::kNoDescriptor) {
    return endWith(session, kSERVEEndNoDescriptor, moment.now, kShort, out);
  }
  session->caps = caps != nullptr ? caps : SERVEAnsiCaps();
  if (!session->negotiates) return startPlaying(session, moment, false, out);
  session->phase = SERVEPhase::kProbing;
  session->phaseSince = moment.now;
  *out += kTTYSyncQuery;
  return SERVEStep::kStay;
}

// A probing session once its answers are in or their wait is over.
SERVEStep afterProbe(SERVESession* session, const SERVEMoment& moment,
                     std::string* out) {
  TTYReplies replies = {};
  const std::string& collected = session->collected;
  TTYScanReplies(collected.data(), collected.size(), false, &replies);
  const bool waited =
      moment.now - session->phaseSince >= session->times->probeWait;
  if (!TTYRepliesAnswered(replies) && !waited) return SERVEStep::kStay;
  TTYScanReplies(collected.data(), collected.size(), true, &replies);
  std::string().swap(session->collected);
  // Keys typed meanwhile came with the answers: a held Escape is alone.
  if (SERVEKeysFeed(&session->keys, replies.keys.data(), replies.keys.size(),
                    &session->viewKeys) ||
      SERVEKeysIdle(&session->keys)) {
    return SERVESessionEnd(session, kSERVEEndKey, moment.now, out);
  }
  return startPlaying(session, moment, TTYSyncSupported(replies), out);
}

// A negotiating or probing session as far as it can go now.
SERVEStep advance(SERVESession* session, const SERVEMoment& moment,
                  std::string* out) {
  if (session->phase == SERVEPhase::kProbing) {
    return afterProbe(session, moment, out);
  }
  const int64_t waited = moment.now - session->startedAt;
  if (waited >= session->times->negotiationLimit) {
    session->reason = kSERVEEndNegotiation;
    return SERVEStep::kClose;
  }
  if (!SERVESessionSettled(*session) && waited >= session->times->rawWait) {
    giveUp(session);
  }
  if (!SERVESessionSettled(*session)) return SERVEStep::kStay;
  return afterNegotiation(session, moment, out);
}

// A playing session's new window and view keys.
SERVEStep replay(SERVESession* session, const SERVEMoment& moment) {
  int32_t columns = 0;
  int32_t rows = 0;
  SERVESessionWindowSize(*session, &columns, &rows);
  const bool resized = columns != session->columns || rows != session->rows;
  session->columns = columns;
  session->rows = rows;
  const bool keys = session->viewKeys.count > 0;
  if (keys) takeViewKeys(session, moment);
  return resized || keys ? SERVEStep::kRegroup : SERVEStep::kStay;
}

}  // namespace

void SERVESessionStart(SERVESession* session, const SERVESessionTimes* times,
                       int64_t now) {
  *session = SERVESession{};
  session->times = times;
  session->phase = SERVEPhase::kNegotiating;
  session->startedAt = now;
  session->keys = kTTYKeyReaderStart;
  session->view = kTTYViewStart;
}

void SERVESessionAnswer(SERVESession* session, SERVERequest request,
                        SERVEAnswer answer) {
  session->negotiates = true;
  if (request == SERVERequest::kWindow) {
    session->windowAnswer = answer;
  } else {
    session->typeAnswer = answer;
  }
}

void SERVESessionNegotiates(SERVESession* session) {
  session->negotiates = true;
}

void SERVESessionWindow(SERVESession* session, int32_t columns,
                        int32_t rows) {
  session->windowColumns = side(columns, kSERVEMaxColumns);
  session->windowRows = side(rows, kSERVEMaxRows);
  session->windowReceived = true;
}

void SERVESessionType(SERVESession* session, const char* name) {
  if (session->typeReceived) return;
  session->typeReceived = true;
  if (!SERVETypeAcceptable(name)) return;
  const size_t length = std::strlen(name);
  for (size_t i = 0; i <= length; ++i) {
    session->type[i] = static_cast<char>(std::tolower(name[i]));
  }
}

void SERVESessionData(SERVESession* session, const char* bytes,
                      size_t count) {
  if (session->phase == SERVEPhase::kEnding || session->quit != nullptr) {
    return;
  }
  if (session->phase == SERVEPhase::kProbing) {
    const size_t room = kSERVEMaxCollected - session->collected.size();
    session->collected.append(bytes, count < room ? count : room);
    return;
  }
  if (SERVEKeysFeed(&session->keys, bytes, count, &session->viewKeys)) {
    SERVESessionQuit(session, kSERVEEndKey);
  }
}

void SERVESessionQuit(SERVESession* session, const char* reason) {
  if (session->quit == nullptr) session->quit = reason;
}

SERVEStep SERVESessionReceived(SERVESession* session, const SERVEMoment& moment,
                               std::string* out) {
  if (session->phase == SERVEPhase::kEnding) return SERVEStep::kStay;
  if (session->quit == nullptr && session->phase != SERVEPhase::kProbing &&
      SERVEKeysIdle(&session->keys)) {
    session->quit = kSERVEEndKey;
  }
  if (session->quit != nullptr) {
    return SERVESessionEnd(session, session->quit, moment.now, out);
  }
  if (session->phase == SERVEPhase::kPlaying) return replay(session, moment);
  return advance(session, moment, out);
}

SERVEStep SERVESessionTick(SERVESession* session, const SERVEMoment& moment,
                           std::string* out) {
  switch (session->phase) {
    case SERVEPhase::kEnding:
      if (moment.now - session->phaseSince < session->times->goodbyeWait) {
        return SERVEStep::kStay;
      }
      return SERVEStep::kClose;
    case SERVEPhase::kPlaying:
      if (!session->keysLine || moment.now < session->keysLineUntil) {
        return SERVEStep::kStay;
      }
      session->keysLine = false;
      return SERVEStep::kRegroup;
    default:
      return advance(session, moment, out);
  }
}

SERVEStep SERVESessionEnd(SERVESession* session, const char* reason,
                          int64_t now, std::string* out) {
  if (session->phase == SERVEPhase::kEnding) return SERVEStep::kStay;
  if (session->phase == SERVEPhase::kPlaying) {
    *out += SERVELeaveBytes(*session->caps, session->rows);
  }
  std::string().swap(session->collected);
  return endWith(session, reason, now, kGoodbye, out);
}

bool SERVESessionSettled(const SERVESession& session) {
  const bool window = session.windowReceived ||
                      session.windowAnswer == SERVEAnswer::kRefused;
  const bool type =
      session.typeReceived || session.typeAnswer == SERVEAnswer::kRefused;
  return window && type;
}

void SERVESessionWindowSize(const SERVESession& session, int32_t* columns,
                            int32_t* rows) {
  *columns =
      session.windowColumns > 0 ? session.windowColumns : kSERVEDefaultColumns;
  *rows = session.windowRows > 0 ? session.windowRows : kSERVEDefaultRows;
}

bool SERVESessionWaiting(const SERVESession& session) {
  return session.phase != SERVEPhase::kPlaying || session.keysLine;
}
