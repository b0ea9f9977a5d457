// asciidemo-serve's session step driven by event scripts, without a socket.
#include "frontends/serve/serve_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/loop/pacer.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_view.h"

namespace {

// kMs converts script milliseconds into the units a SERVEMoment's time and kTimes take. Run
// multiplies each event's at by it, so Tick(100) lands exactly at rawWait.
constexpr int64_t kMs = kPACENanosecondsPerMillisecond;
// rawWait, negotiationLimit, probeWait, goodbyeWait, keysLineTime
const SERVESessionTimes kTimes = {100 * kMs, 1000 * kMs, 100 * kMs,
                                  200 * kMs, 300 * kMs};
// The synchronized case feeds this as the whole probe reply and expects sync to become true. The
// "view key typed with the answers" case appends a tab to it, showing that answers and keys may
// share one read.
constexpr char kProbeAnswers[] = "\033[?2026;2$y\033[?62;c";  // mode known
// Cases look for this in the bytes of the event that ends a session, whether the session was
// negotiating or playing.
constexpr char kGoodbye[] = "Goodbye from asciidemo-serve.";
constexpr char kMalformed[] = "malformed";  // a transport's reason

// What a transport hands the session; all but kTick and kEnd are one read,
// after which the transport steps the session.
enum class Kind {
  kAgree,   // both requests agreed to
  kRefuse,  // both refused
  kWindow,  // a window size
  kType,    // a terminal type
  kData,    // bytes typed
  kQuit,    // a malformed stream
  kTick,    // time passes
  kEnd,     // the server ends the session
};

// One scripted input. Fields that its kind does not use stay empty or zero, as the helpers below
// leave them.
struct Event {
  Kind kind;
  int64_t at;           // milliseconds after the viewer came
  std::string bytes;    // kType: the name; kData: what was typed
  int32_t columns = 0;  // kWindow
  int32_t rows = 0;
};

// Agree and Refuse carry no data. Run turns each into answers to both the window and the type
// request.
Event Agree(int64_t at) { return {Kind::kAgree, at, ""}; }
Event Refuse(int64_t at) { return {Kind::kRefuse, at, ""}; }
Event Window(int64_t at, int32_t columns, int32_t rows) {
  return {Kind::kWindow, at, "", columns, rows};
}
// The name is copied into bytes and passed on as a C string. The DUMB case expects the refusal to
// quote it as 'dumb', so the name is compared without regard to case.
Event Type(int64_t at, const char* name) { return {Kind::kType, at, name}; }
Event Data(int64_t at, const std::string& bytes) {
  return {Kind::kData, at, bytes};
}
Event Quit(int64_t at) { return {Kind::kQuit, at, ""}; }
Event Tick(int64_t at) { return {Kind::kTick, at, ""}; }
Event End(int64_t at) { return {Kind::kEnd, at, ""}; }

// Script prefixes: a telnet client in a 120 × 40 xterm, up to its probe;
// then its probe answered at 10 ms. A raw client playing from 100 ms.
std::vector<Event> Probed() {
  // After these three events the session has agreement, a size and a type. The first case expects
  // it in kProbing, having sent kTTYSyncQuery.
  return {Agree(0), Window(0, 120, 40), Type(0, "xterm")};
}
std::vector<Event> Playing() {
  std::vector<Event> events = Probed();
  // The answers arrive at 10 ms, and the session plays from then. Keys-line timings in later cases
  // count from here: Tick(310) is 10 + keysLineTime (300).
  events.push_back(Data(10, kProbeAnswers));
  return events;
}
// No negotiation at all: a single tick at rawWait (100 ms) plays at the default 80 × 24.
std::vector<Event> RawPlaying() { return {Tick(100)}; }

// The prefix is taken by value, so appending to it never alters the caller's vector.
std::vector<Event> Then(std::vector<Event> events,
                        const std::vector<Event>& more) {
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

using Step = SERVEStep;
constexpr Step kStay = Step::kStay;
constexpr Step kPlay = Step::kPlay;
constexpr Step kRegroup = Step::kRegroup;
constexpr Step kEnd = Step::kEnd;
constexpr Step kClose = Step::kClose;

// One row of the table. Only the final lastSteps.size() steps are compared, so steps taken by a
// shared prefix may change without touching every row.
struct SessionCase {
  const char* description;
  std::vector<Event> events;
  std::vector<Step> lastSteps;  // the steps of the script's last events
  SERVEPhase phase;             // where the session is after them
  // This is a substring search in the last event's output, not an exact match, so other bytes may
  // surround it.
  const char* sent;   // in the last event's bytes (null: it sent none)
  const char* reason;  // why it ends (null: it does not)
  // Stays 0 when no size was ever settled, as in the closed-while-negotiating and
  // quit-while-negotiating rows.
  int32_t columns;     // drawn for, once settled
  int32_t rows;
  bool sync;
  bool keysLine;
  int32_t viewMode;
};

class ServeSessionTest : public testing::Test {
 protected:
  // Run reads the scene's canvas for every moment, so the scene is set up before each test.
  void SetUp() override { DEMOInitScene(kDEMOScrollTextWindowed); }

  // Hands the session one event as a transport does; its step, and the
  // bytes in *out.
  Step Run(SERVESession* session, const Event& event, std::string* out) {
    // Every event gets a moment, though only Tick and End pass it on. The third field is left 0.
    const SERVEMoment moment = {event.at * kMs, DEMOSceneState()->canvas, 0};
    switch (event.kind) {
      case Kind::kAgree:
      case Kind::kRefuse: {
        // One answer covers both requests, so a single kAgree or kRefuse event settles both.
        const SERVEAnswer answer = event.kind == Kind::kAgree
                                       ? SERVEAnswer::kAgreed
                                       : SERVEAnswer::kRefused;
        SERVESessionAnswer(session, SERVERequest::kWindow, answer);
        SERVESessionAnswer(session, SERVERequest::kType, answer);
        break;
      }
      case Kind::kWindow:
        SERVESessionWindow(session, event.columns, event.rows);
        break;
      case Kind::kType:
        SERVESessionType(session, event.bytes.c_str());
        break;
      case Kind::kData:
        SERVESessionData(session, event.bytes.data(), event.bytes.size());
        break;
      case Kind::kQuit:
        SERVESessionQuit(session, kMalformed);
        break;
      // Ticks and ends return their own call's step and skip SERVESessionReceived. A tick that
      // changes nothing therefore reports only what time alone caused.
      case Kind::kTick:
        return SERVESessionTick(session, moment, out);
      case Kind::kEnd:
        // The reason is fixed, so the ending rows compare session.reason with "server stopped".
        // The second row shows that it does not replace an earlier quit key.
        return SERVESessionEnd(session, "server stopped", moment.now, out);
    }
    // Every read falls through to this call, and its result is the step recorded for the event:
    // answers, window, type, data and quit.
    return SERVESessionReceived(session, moment, out);
  }
};

TEST_F(ServeSessionTest, EventsMoveAViewerThroughItsLife) {
  const std::string arrowUp = "\033[A";
  const SessionCase cases[] = {
      // Negotiation.
      {"a terminal that answers is probed", Probed(), {kStay, kStay, kStay},
       SERVEPhase::kProbing, kTTYSyncQuery, nullptr, 120, 40, false, false,
       kTTYViewCells},
      {"a raw client plays at 80 x 24 with the ANSI set after rawWait",
       {Tick(50), Tick(100)}, {kStay, kPlay}, SERVEPhase::kPlaying,
       "\033[?25l",
       nullptr, 80, 24, false, true, kTTYViewCells},
      {"refused requests settle at once", {Refuse(0)}, {kStay},
       SERVEPhase::kProbing, kTTYSyncQuery, nullptr, 80, 24, false, false,
       kTTYViewCells},
      {"an agreed type that never comes is waited for, then closed",
       {Agree(0), Window(0, 80, 24), Tick(100), Tick(1000)},
       {kStay, kClose}, SERVEPhase::kNegotiating, nullptr,
       "negotiation not finished", 0, 0, false, false, kTTYViewCells},
      {"a terminal that cannot move the cursor is turned away",
       {Agree(0), Window(0, 80, 24), Type(0, "DUMB")}, {kStay, kEnd},
       SERVEPhase::kEnding, "cannot use terminal type 'dumb'",
       "terminal cannot move the cursor", 80, 24, false, false,
       kTTYViewCells},
      {"a quit key while negotiating ends it", {Agree(0), Data(5, "q")},
       {kStay, kEnd}, SERVEPhase::kEnding, kGoodbye, kSERVEEndKey, 0, 0,
       false, false, kTTYViewCells},
      // The probe.
      {"answers that know mode 2026 play synchronized", Playing(), {kPlay},
       SERVEPhase::kPlaying, "\033[?1049h", nullptr, 120, 40, true, true,
       kTTYViewCells},
      {"answers that never come play without it after probeWait",
       Then(Probed(), {Tick(50), Tick(100)}), {kStay, kPlay},
       SERVEPhase::kPlaying, "\033[?1049h", nullptr, 120, 40, false, true,
       kTTYViewCells},
      {"a window size that comes while probing is the one drawn for",
       Then(Probed(), {Window(20, 100, 30), Tick(100)}), {kStay, kPlay},
       SERVEPhase::kPlaying, "\033[?1049h", nullptr, 100, 30, false, true,
       kTTYViewCells},
      {"a quit key typed with the answers ends it",
       Then(Probed(), {Data(10, std::string(kProbeAnswers) + "q")}), {kEnd},
       SERVEPhase::kEnding, kGoodbye, kSERVEEndKey, 120, 40, false, false,
       kTTYViewCells},
      {"a view key typed with the answers counts once playing",
       Then(Probed(), {Data(10, std::string(kProbeAnswers) + "\t")}),
       {kPlay}, SERVEPhase::kPlaying, "\033[?1049h", nullptr, 120, 40, true,
       true, kTTYViewWhole},
      // Resizes.
      {"a new window size regroups", Then(Playing(), {Window(20, 100, 50)}),
       {kRegroup}, SERVEPhase::kPlaying, nullptr, nullptr, 100, 50, true,
       true, kTTYViewCells},
      {"the same size again changes nothing",
       Then(RawPlaying(), {Window(200, 80, 24)}), {kStay},
       SERVEPhase::kPlaying, nullptr, nullptr, 80, 24, false, true,
       kTTYViewCells},
      {"sizes beyond the largest are clamped",
       Then(RawPlaying(), {Window(200, 1000, 1000)}), {kRegroup},
       SERVEPhase::kPlaying, nullptr, nullptr, kSERVEMaxColumns,
       kSERVEMaxRows, false, true, kTTYViewCells},
      // Keys.
      {"a view key regroups", Then(Playing(), {Data(20, "\t")}), {kRegroup},
       SERVEPhase::kPlaying, nullptr, nullptr, 120, 40, true, true,
       kTTYViewWhole},
      {"an arrow's sequence is not the Escape key",
       Then(Playing(), {Data(20, arrowUp)}), {kRegroup},
       SERVEPhase::kPlaying, nullptr, nullptr, 120, 40, true, true,
       kTTYViewCells},
      {"a held Escape is the Escape key", Then(Playing(), {Data(20, "\033")}),
       {kEnd}, SERVEPhase::kEnding, kGoodbye, kSERVEEndKey, 120, 40, true,
       true, kTTYViewCells},
      {"a quit key leaves the alternate screen, then says goodbye",
       Then(Playing(), {Data(20, "x q")}), {kEnd}, SERVEPhase::kEnding,
       "\033[?1049l", kSERVEEndKey, 120, 40, true, true, kTTYViewCells},
      {"a malformed stream ends it with the transport's reason",
       Then(Playing(), {Quit(20)}), {kEnd}, SERVEPhase::kEnding, kGoodbye,
       kMalformed, 120, 40, true, true, kTTYViewCells},
      // The line of keys.
      {"the line of keys goes after keysLineTime",
       Then(Playing(), {Tick(300), Tick(310)}), {kStay, kRegroup},
       SERVEPhase::kPlaying, nullptr, nullptr, 120, 40, true, false,
       kTTYViewCells},
      {"'?' shows the line of keys again, for keysLineTime",
       Then(Playing(), {Tick(310), Data(400, "?"), Tick(699), Tick(700)}),
       {kRegroup, kStay, kRegroup}, SERVEPhase::kPlaying, nullptr, nullptr,
       120, 40, true, false, kTTYViewCells},
      {"'?' regroups with the line shown",
       Then(Playing(), {Tick(310), Data(400, "?")}), {kRegroup, kRegroup},
       SERVEPhase::kPlaying, nullptr, nullptr, 120, 40, true, true,
       kTTYViewCells},
      // Ending.
      {"an ending session is closed after goodbyeWait",
       Then(Playing(), {End(20), Tick(219), Tick(220)}),
       {kEnd, kStay, kClose}, SERVEPhase::kEnding, nullptr, "server stopped",
       120, 40, true, true, kTTYViewCells},
      {"an ending session ends once, for its first reason",
       Then(Playing(), {Data(20, "q"), End(30)}), {kEnd, kStay},
       SERVEPhase::kEnding, nullptr, kSERVEEndKey, 120, 40, true, true,
       kTTYViewCells},
      {"nothing typed while ending is looked at",
       Then(Playing(), {End(20), Data(30, "\t")}), {kEnd, kStay},
       SERVEPhase::kEnding, nullptr, "server stopped", 120, 40, true, true,
       kTTYViewCells},
  };
  // Each case runs on a fresh session, so no state carries from one row into the next.
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.description);
    SERVESession session;
    // kTimes is a namespace constant, so the address passed here stays valid for the whole case.
    // The start time of 0 makes each event's at an offset from the viewer's arrival.
    SERVESessionStart(&session, &kTimes, 0);
    std::vector<Step> steps;
    std::string bytes;
    for (const Event& event : c.events) {
      // The buffer is cleared before each event, so after the loop it holds only the last event's
      // output. The sent and null checks rely on this.
      bytes.clear();
      steps.push_back(Run(&session, event, &bytes));
    }
    // This takes the last n recorded steps. A row's lastSteps must be no longer than its events,
    // or the start iterator would fall before begin(). For example, "refused requests" has one
    // event and one expected step.
    const std::vector<Step> last(steps.end() - long(c.lastSteps.size()),
                                 steps.end());
    EXPECT_EQ(last, c.lastSteps);
    EXPECT_EQ(session.phase, c.phase);
    if (c.sent == nullptr) {
      // A null sent means the last event wrote no bytes at all, not merely that it lacked some
      // marker.
      EXPECT_EQ(bytes, "");
    } else {
      EXPECT_NE(bytes.find(c.sent), std::string::npos) << bytes;
    }
    if (c.reason == nullptr) {
      // A null reason means the session is not ending, so its reason pointer must still be null.
      EXPECT_EQ(session.reason, nullptr);
    } else {
      // The reason is compared as text, since kSERVEEndKey and "server stopped" are expected by
      // content.
      EXPECT_STREQ(session.reason, c.reason);
    }
    EXPECT_EQ(session.columns, c.columns);
    EXPECT_EQ(session.rows, c.rows);
    EXPECT_EQ(session.sync, c.sync);
    EXPECT_EQ(session.keysLine, c.keysLine);
    // The tab rows expect kTTYViewWhole, including the row where the tab was typed during probing.
    // Arrow keys and '?' leave kTTYViewCells.
    EXPECT_EQ(session.view.mode, c.viewMode);
    // Waiting is expected for every phase but playing, and while playing only while the keys line
    // is still shown. Only a playing session whose line has gone, as after Tick(310), is expected
    // to report no wait.
    EXPECT_EQ(SERVESessionWaiting(session),
              c.phase != SERVEPhase::kPlaying || c.keysLine);
  }
}

}  // namespace
