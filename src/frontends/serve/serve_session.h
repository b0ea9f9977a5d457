// serve session — one viewer's session, free of its transport: the events
// a transport hands it move it through its phases and give the terminal
// bytes to send and what the server must do.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t
#include <memory>
#include <string>

#include "frontends/serve/serve_keys.h"
#include "frontends/serve/serve_terminal_types.h"
#include "frontends/tty/tty_view.h"

struct SCR;  // the scene's canvas

// ---- Window sizes ---------------------------------------------------------------

constexpr int32_t kSERVEDefaultColumns = 80;  // a window that gives no size
constexpr int32_t kSERVEDefaultRows = 24;
// Larger windows count as this large (the picture then sits left of or
// above their centre): the frame encoder keeps a move per cell of a size.
constexpr int32_t kSERVEMaxColumns = 320;
constexpr int32_t kSERVEMaxRows = 160;

constexpr size_t kSERVEMaxCollected = 256;  // probe answers kept at most

// ---- Sessions ----------------------------------------------------------------------

// How long a session waits for what (monotonic nanoseconds).
struct SERVESessionTimes {
  int64_t rawWait;           // a client that answers no request gets the
                             // defaults after this
  int64_t negotiationLimit;  // a client still negotiating after this is
                             // closed
  int64_t probeWait;         // longest wait for the probe's answers
  int64_t goodbyeWait;       // an ending session is closed after this
  int64_t keysLineTime;      // the line of keys shows this long from the
                             // first frame and from each '?'
};

// Where a session is in a viewer's life (SERVESession tells it).
enum class SERVEPhase : uint8_t { kNegotiating, kProbing, kPlaying, kEnding };

// The session's two requests to the client.
enum class SERVERequest : uint8_t { kWindow, kType };

// What became of a request. A refusal may never be said (a client that
// ignores the request): a request still unanswered after rawWait counts as
// refused.
enum class SERVEAnswer : uint8_t {
  kUnanswered,  // no answer yet
  kAgreed,      // the value will come
  kRefused,     // given up on, or withdrawn after agreeing
};

// What the server must do after an event, beside sending the bytes.
enum class SERVEStep : uint8_t {
  kStay,     // nothing
  kPlay,     // it began playing: into the group of its window, terminal,
             // synchronized output and look
  kRegroup,  // its window or look changed: into the group for them
  kEnd,      // it is ending (reason set): out of its group; the bytes are
             // its last
  kClose,    // close the connection now (reason set)
};

// Why sessions end, as the log says it: a quit key, a negotiation not
// finished in time, a terminal turned away.
constexpr const char* kSERVEEndKey = "quit key";
constexpr const char* kSERVEEndNegotiation = "negotiation not finished";
constexpr const char* kSERVEEndNoCursor = "terminal cannot move the cursor";
constexpr const char* kSERVEEndNoDescriptor =
    "out of file descriptors to look its terminal type up";

// What a step sees beyond the session.
struct SERVEMoment {
  int64_t now;        // monotonic nanoseconds
  const SCR* canvas;  // the scene's canvas, for the view keys (borrowed)
  int64_t frame;      // the frame it holds, for the view keys
};

// The events: bytes typed, window sizes, a terminal type, the answers to
// its requests for them, time passing. A viewer's life: negotiating (the
// window size and the terminal type; a client that answers nothing gets
// 80 × 24 and the ANSI set after rawWait; one that agreed to send
// something and never did is closed after negotiationLimit; one whose
// terminal cannot move the cursor is turned away with one plain line),
// probing (asciidemo-term's synchronized-output question, answered within
// probeWait; a window size that comes meanwhile is the one drawn for),
// playing (its terminal's alternate screen and hidden cursor, then frames:
// what asciidemo-term shows in a window of that size, with the line of
// keys over the bottom row for keysLineTime at first and after each '?';
// its keys change its own view alone), ending (attributes off, cursor
// shown, alternate screen left, one goodbye line; the connection is closed
// after goodbyeWait unless the transport closed it sooner).
//
// One viewer's session.
struct SERVESession {
  const SERVESessionTimes* times;  // (borrowed)
  SERVEPhase phase;
  int64_t startedAt;     // when the viewer came
  int64_t phaseSince;    // when probing or ending began
  const char* reason;    // why it ends, once ending or closed
  const char* quit;      // why its input ends it at the next step (null:
                         // it does not)
  // Negotiation.
  SERVEAnswer windowAnswer;
  SERVEAnswer typeAnswer;
  bool negotiates;       // the client answered some negotiation: a
                         // terminal the probe may ask
  bool windowReceived;
  bool typeReceived;
  int32_t windowColumns;  // the last window size, clamped (0 in a side:
  int32_t windowRows;     // the default); both 0 while none came
  char type[kSERVEMaxTypeLength + 1];  // the type named first, lower-cased,
                                       // when acceptable; else empty
  std::string collected;  // the probe's answers, at most kSERVEMaxCollected
                          // bytes
  // Playing.
  std::shared_ptr<const SERVECaps> caps;  // its terminal, once settled
  bool sync;              // frames in mode 2026
  int32_t columns;        // the window drawn for, once settled (0 before)
  int32_t rows;
  TTYKeyReader keys;       // what it types, for the quit keys
  SERVEViewKeys viewKeys;  // view keys not acted on yet
  TTYView view;            // what its keys made of its view
  bool keysLine;          // the line of keys is shown ...
  int64_t keysLineUntil;  // ... until then
};

// Starts a session, negotiating, at now.
void SERVESessionStart(SERVESession* session, const SERVESessionTimes* times,
                       int64_t now);

// ---- Events from the transport: what came ----------------------------------------

// The client answered a request.
void SERVESessionAnswer(SERVESession* session, SERVERequest request,
                        SERVEAnswer answer);

// The client answered some negotiation of the transport's.
void SERVESessionNegotiates(SERVESession* session);

// A window size came: each side 0 (unknown) or more, clamped to
// kSERVEMaxColumns × kSERVEMaxRows.
void SERVESessionWindow(SERVESession* session, int32_t columns, int32_t rows);

// A terminal type came. The first one counts: kept lower-cased (types are
// case-insensitive; clients send them in capitals too) when acceptable
// (SERVETypeAcceptable), else as none.
void SERVESessionType(SERVESession* session, const char* name);

// Bytes the viewer typed: its keys (a quit key is SERVESessionQuit's
// kSERVEEndKey), or while probing the probe's answers.
void SERVESessionData(SERVESession* session, const char* bytes, size_t count);

// The input ends the session at the next step, for the reason given (a
// static text: kSERVEEndKey, or a transport's, for a malformed stream);
// the first reason stays, and what comes after it is not looked at.
void SERVESessionQuit(SERVESession* session, const char* reason);

// ---- Steps -----------------------------------------------------------------------------

// After the events of one read: a held Escape counts as the Escape key
// (what arrived at once is taken as typed at once), a quit ends the
// session, a negotiation that is settled moves on, a new
// window or view keys change what is drawn. Terminal bytes are appended to
// *out.
SERVEStep SERVESessionReceived(SERVESession* session, const SERVEMoment& moment,
                               std::string* out);

// Time passes: the negotiation's, the probe's and the goodbye's waits, the
// line of keys taken away.
SERVEStep SERVESessionTick(SERVESession* session, const SERVEMoment& moment,
                           std::string* out);

// Ends the session for a reason of the server's or the transport's: the
// terminal as it was and the goodbye line on *out. kEnd, or kStay when it
// was ending already.
SERVEStep SERVESessionEnd(SERVESession* session, const char* reason,
                          int64_t now, std::string* out);

// ---- Queries ---------------------------------------------------------------------------

// Whether the window size and the terminal type are settled: received, or
// refused.
bool SERVESessionSettled(const SERVESession& session);

// The window to draw for: the last size that came, the defaults for what
// is unknown.
void SERVESessionWindowSize(const SERVESession& session, int32_t* columns,
                            int32_t* rows);

// Whether the session has a wait running that SERVESessionTick ends:
// negotiating, probing, ending, or the line of keys shown.
bool SERVESessionWaiting(const SERVESession& session);
