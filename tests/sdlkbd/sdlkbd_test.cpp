// Tests of the keyboard under SDL's dummy video driver, with key events
// pushed into SDL's queue.
//
// Built twice: as sdlkbd_test with the module's trace off, as in the
// programs, and as sdlkbd_trace_test with the module compiled in with
// ASCIIDEMO_SDLKBD_TRACE=1, where every call must print exactly its lines.
#include "sdlkbd/sdlkbd.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "sdldpy/sdldpy.h"
#include "support/capture.h"
#include "support/sdl_events.h"
#include "util/util.h"

#ifndef ASCIIDEMO_SDLKBD_TRACE
// Builds that do not define the switch test the silent module, so every Trace(...) below expects
// an empty string.
#define ASCIIDEMO_SDLKBD_TRACE 0
#endif

namespace {

// The trace lines expected of a call in this build: all of them with the
// trace on, none with it off.
std::string Trace(std::initializer_list<const char*> lines) {
  // Joins the lines in order only when the trace is compiled in. With it off the result is empty,
  // so comparing it with CapturedStdout then checks that the call printed nothing at all.
  std::string text;
  if (ASCIIDEMO_SDLKBD_TRACE) {
    for (const char* line : lines) text += line;
  }
  return text;
}

// Each test starts with a display and no keyboard, and ends with neither
// and SDL shut down.
class SdlkbdTest : public testing::Test {
 protected:
  // The display comes first because SDLKBDNew refuses to make a keyboard without one, as
  // NewNeedsADisplayAndIsMadeOnce checks.
  void SetUp() override { display_ = SDLDPYNew(); }

  void TearDown() override {
    // The keyboard is freed before the display. The display is freed only while SDLDPYCurrent
    // still reports one, since several tests free it themselves partway through. SDL_Quit then
    // shuts SDL down before the next test's SetUp.
    if (keyboard_ != nullptr) SDLKBDFree(&keyboard_);
    if (SDLDPYCurrent() != nullptr) SDLDPYFree(&display_);
    SDL_Quit();
  }

  // Creates the keyboard (silently, whatever the trace).
  void MakeKeyboard() {
    // Output is captured and dropped so that the trace build's creation lines do not reach the
    // test log.
    CapturedStdout([&] { keyboard_ = SDLKBDNew(); });
    ASSERT_NE(keyboard_, nullptr);
  }

  // The key byte.
  signed char Key() const {
    // Only the first buffer byte carries the key. It is read as signed so that expectations
    // compare as small integers, such as 27 for escape.
    return static_cast<signed char>(keyboard_->buffer[0]);
  }

  SDLDPY* display_ = nullptr;
  SDLKBD* keyboard_ = nullptr;
};

TEST_F(SdlkbdTest, NewNeedsADisplayAndIsMadeOnce) {
  // Without a display, New prints its error between the entry and exit lines and gives null.
  SDLDPYFree(&display_);
  SDLKBD* keyboard = nullptr;
  EXPECT_EQ(CapturedStdout([&] { keyboard = SDLKBDNew(); }),
            Trace({"SDLKBDNew_\n", "ERR SDL not init'ed\n", "_SDLKBDNew\n"}));
  EXPECT_EQ(keyboard, nullptr);
  display_ = SDLDPYNew();
  EXPECT_EQ(CapturedStdout([&] { keyboard_ = SDLKBDNew(); }),
            Trace({"SDLKBDNew_\n", "_SDLKBDNew\n"}));
  ASSERT_NE(keyboard_, nullptr);
  // A fresh keyboard has all eight buffer bytes zero.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(keyboard_->buffer[i], 0);
  // A second New while a keyboard exists hands back the same handle, not a new record.
  EXPECT_EQ(CapturedStdout([&] { EXPECT_EQ(SDLKBDNew(), keyboard_); }),
            Trace({"SDLKBDNew_\n", "_SDLKBDNew\n"}));
}

// One drain scenario: the key events queued in order, and the key byte set before the drain and
// expected after it.
struct DrainCase {
  const char* description;
  std::vector<std::pair<SDLKey, bool>> events;  // symbol, pressed
  signed char before;                           // key byte before the drain
  signed char after;                            // key byte after it
};

// The byte ends as the code of the last key event in the queue. A press writes its character, any
// release writes 0 whichever key it is, and mapped keys arrive as other codes. For example, q
// pressed then left shift released ends at 0, and keypad 0 overwrites a 9 with 0. With no events
// the byte is not touched, so 55 stays.
const DrainCase kDrainCases[] = {
    {"escape held", {{SDLK_ESCAPE, true}}, 0, 27},
    {"a quick tap between two drains is lost",
     {{SDLK_q, true}, {SDLK_q, false}},
     0,
     0},
    {"shift, then q, both held: lower-case q",
     {{SDLK_LSHIFT, true}, {SDLK_q, true}},
     0,
     113},
    {"two presses leave the second", {{SDLK_1, true}, {SDLK_2, true}}, 0, 50},
    {"a release of another key clears the byte",
     {{SDLK_q, true}, {SDLK_LSHIFT, false}},
     0,
     0},
    {"F2 arrives as escape", {{SDLK_F2, true}}, 0, 27},
    {"F7 arrives as space", {{SDLK_F7, true}}, 0, 32},
    {"right ctrl arrives as '1'", {{SDLK_RCTRL, true}}, 0, 49},
    {"left ctrl arrives as '2'", {{SDLK_LCTRL, true}}, 0, 50},
    {"right alt arrives as '3'", {{SDLK_RALT, true}}, 0, 51},
    {"keypad 0 arrives as no key", {{SDLK_KP0, true}}, 9, 0},
    {"no events keep the byte", {}, 55, 55},
};

TEST_F(SdlkbdTest, GetKeyLeavesTheLastKeyEvent) {
  MakeKeyboard();
  // One keyboard serves every case, so each case seeds the byte itself before queueing its events.
  for (const DrainCase& c : kDrainCases) {
    SCOPED_TRACE(c.description);
    keyboard_->buffer[0] = c.before;
    for (const auto& [symbol, down] : c.events) PushKey(symbol, down);
    // A single call drains the whole queue, however many events were pushed, so none remain
    // pending afterwards.
    CapturedStdout([&] { SDLKBDGetKey(keyboard_); });
    EXPECT_EQ(Key(), c.after);
    EXPECT_EQ(PendingEvents(), 0);
  }
}

TEST_F(SdlkbdTest, OtherEventsAreDiscarded) {
  MakeKeyboard();
  keyboard_->buffer[0] = 55;
  PushOther(SDL_QUIT);  // the window's close request
  PushOther(SDL_MOUSEBUTTONDOWN);
  PushOther(SDL_ACTIVEEVENT);
  // Quit, mouse and activation events are taken off the queue and ignored: the byte keeps its 55,
  // and only the entry and exit trace lines appear.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDGetKey(keyboard_); }),
            Trace({"SDLKBDGetKey_\n", "_SDLKBDGetKey\n"}));
  EXPECT_EQ(Key(), 55);
  EXPECT_EQ(PendingEvents(), 0);
}

TEST_F(SdlkbdTest, HeldKeyIsSeenOnceWhenTheCallerClearsTheByte) {
  MakeKeyboard();
  PushKey(SDLK_ESCAPE, true);
  SDLKBDGetKey(keyboard_);
  EXPECT_EQ(Key(), 27);
  // A held key produces one press event only. Once the caller clears the byte, a later drain with
  // no new event leaves it 0 rather than repeating escape.
  keyboard_->buffer[0] = 0;
  SDLKBDGetKey(keyboard_);  // still held: no new event
  EXPECT_EQ(Key(), 0);
}

TEST_F(SdlkbdTest, KeyDownTracesItsNameAndCode) {
  MakeKeyboard();
  PushKey(SDLK_q, true);
  PushKey(SDLK_q, false);
  // Only the press traces the key's name and symbol; the release that follows adds no lines.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDGetKey(keyboard_); }),
            Trace({"SDLKBDGetKey_\n", "keyName=q\n", "keySym=q\n",
                   "_SDLKBDGetKey\n"}));
}

TEST_F(SdlkbdTest, NothingIsPolledWithoutAKeyboardOrADisplay) {
  MakeKeyboard();
  PushKey(SDLK_ESCAPE, true);
  // A null keyboard is refused before polling, so the queued escape stays pending.
  EXPECT_EQ(
      CapturedStdout([] { SDLKBDGetKey(nullptr); }),
      Trace({"SDLKBDGetKey_\n", "ERR void parameter\n", "_SDLKBDGetKey\n"}));
  EXPECT_EQ(PendingEvents(), 1);
  SDLDPYFree(&display_);
  // With the display freed, the call also returns before polling, so the event stays queued and
  // the byte stays 0.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDGetKey(keyboard_); }),
            Trace({"SDLKBDGetKey_\n", "ERR no display\n", "_SDLKBDGetKey\n"}));
  EXPECT_EQ(PendingEvents(), 1);
  EXPECT_EQ(Key(), 0);
  display_ = SDLDPYNew();
  // Once a display exists again, the same escape that was left waiting is read.
  SDLKBDGetKey(keyboard_);
  EXPECT_EQ(Key(), 27);
}

TEST_F(SdlkbdTest, PlaceholderOperations) {
  MakeKeyboard();
  // A zeroed record stands for a keyboard unequal to the real one; comparing the two returns 0
  // without printing an error.
  SDLKBD other = {};
  const std::string error = "ERR void parameter\n";
  struct Case {
    const char* description;
    std::function<void()> call;
    std::string printed;
  };
  // Text conversion gives an empty string, parsing text and copying give null, and equality is 1
  // for the same handle. Every null argument adds the error line between the trace's entry and
  // exit lines.
  const Case cases[] = {
      {"to text", [&] { EXPECT_STREQ(SDLKBDToASCII(keyboard_), ""); },
       Trace({"SDLKBDToASCII_\n", "_SDLKBDToASCII\n"})},
      {"to text of null", [] { EXPECT_EQ(SDLKBDToASCII(nullptr), nullptr); },
       Trace({"SDLKBDToASCII_\n", error.c_str(), "_SDLKBDToASCII\n"})},
      {"from text", [] { EXPECT_EQ(SDLKBDFromASCII("x"), nullptr); },
       Trace({"SDLKBDFromASCII_\n", "_SDLKBDFromASCII\n"})},
      {"from null", [] { EXPECT_EQ(SDLKBDFromASCII(nullptr), nullptr); },
       Trace({"SDLKBDFromASCII_\n", error.c_str(), "_SDLKBDFromASCII\n"})},
      {"equal to itself",
       [&] { EXPECT_EQ(SDLKBDEqual(keyboard_, keyboard_), 1); },
       Trace({"SDLKBDEqual_\n", "_SDLKBDEqual\n"})},
      {"unequal records are no error",
       [&] { EXPECT_EQ(SDLKBDEqual(keyboard_, &other), 0); },
       Trace({"SDLKBDEqual_\n", "_SDLKBDEqual\n"})},
      {"equal with null",
       [&] { EXPECT_EQ(SDLKBDEqual(keyboard_, nullptr), 0); },
       Trace({"SDLKBDEqual_\n", error.c_str(), "_SDLKBDEqual\n"})},
      {"copy", [&] { EXPECT_EQ(SDLKBDCopy(keyboard_), nullptr); },
       Trace({"SDLKBDCopy_\n", "_SDLKBDCopy\n"})},
      {"copy of null", [] { EXPECT_EQ(SDLKBDCopy(nullptr), nullptr); },
       Trace({"SDLKBDCopy_\n", error.c_str(), "_SDLKBDCopy\n"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(CapturedStdout(c.call), c.printed);
  }
}

TEST_F(SdlkbdTest, FreeClearsTheHandleAndANewKeyboardIsFresh) {
  MakeKeyboard();
  SDLKBD* copy = keyboard_;
  // Free also clears the caller's handle to null.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDFree(&keyboard_); }),
            Trace({"SDLKBDFree_\n", "_SDLKBDFree\n"}));
  EXPECT_EQ(keyboard_, nullptr);
  const std::string refused =
      Trace({"SDLKBDFree_\n", "ERR void parameter\n", "_SDLKBDFree\n"});
  // A second free of the cleared handle and a free of a null pointer are both refused with the
  // error line.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDFree(&keyboard_); }), refused);
  EXPECT_EQ(CapturedStdout([] { SDLKBDFree(nullptr); }), refused);
  // A copy of the released handle is no longer the keyboard: not freed
  // twice.
  EXPECT_EQ(CapturedStdout([&] { SDLKBDFree(&copy); }), refused);
  // A keyboard made after the free starts with a zero key byte again.
  MakeKeyboard();
  EXPECT_EQ(Key(), 0);
}

TEST_F(SdlkbdTest, NewWithoutMemoryGivesNull) {
  for (int32_t successes : {0, 1}) {
    SCOPED_TRACE(successes);
    SDLKBD* keyboard = nullptr;
    CapturedStdout([&] {
      // MEMFailAfter lets that many allocations succeed and fails the next, and both counts must
      // still yield null. Passing -1 restores normal allocation inside the capture, before the
      // checks below.
      MEMFailAfter(successes);
      keyboard = SDLKBDNew();
      MEMFailAfter(-1);
    });
    EXPECT_EQ(keyboard, nullptr);
  }
  // Allocation works again afterwards, so a keyboard can still be made.
  MakeKeyboard();
}

}  // namespace
