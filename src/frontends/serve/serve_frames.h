// serve frames — the frames of asciidemo-serve shared between viewers: the
// viewers that see the same form a group, and a group makes its picture and
// its bytes once per frame.
#pragma once

#include <cstdint>  // int32_t, int64_t
#include <deque>
#include <memory>
#include <string>
#include <utility>  // pair
#include <vector>

#include "frontends/serve/serve_terminal_types.h"
#include "frontends/tty/tty_encoder.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_view.h"
#include "scr/scr.h"

// The line of keys a viewer sees over its bottom row at first (plain
// ASCII, cut at the window's width).
constexpr const char* kSERVEKeysLine =
    "q quits | Tab whole picture | arrows move | Home follows | ? this line";

// What a group's viewers see of the canvas, beside their window's size.
struct SERVELook {
  TTYView view;    // the view (tty_view.h)
  bool keysLine;   // the line of keys over the bottom row
};

// One frame's picture for one group.
struct SERVEShot {
  TTYPicture picture;   // the fitted picture
  int64_t frame;        // the frame it shows
};

// The bytes that take a screen to a shot, as telnet data.
struct SERVEBytes {
  std::string bytes;                       // escaped NVT data; may be empty
  std::shared_ptr<const SERVEShot> target;  // what the screen shows after
};

// Viewers of one window size and one kind of terminal.
struct SERVEGroup {
  int32_t columns;                         // window size
  int32_t rows;
  std::shared_ptr<const SERVECaps> caps;   // the terminal's capabilities
  bool sync;                               // frames in mode 2026
  SERVELook look;                          // the view, as SERVEJoin keeps
                                           // it, and the line of keys
  TTYEncoder encoder;                     // the group's encoder: the
                                           // caps, with the mode 2026
                                           // pair when sync
  std::shared_ptr<const SERVEShot> shot;   // the latest frame's picture;
                                           // null before the first
  std::deque<std::pair<std::shared_ptr<const SERVEShot>,
                       std::shared_ptr<const SERVEBytes>>>
      made;                                // bytes to shot, by the shot
                                           // they start from (null: none;
                                           // held, so that no other shot
                                           // takes its address meanwhile);
                                           // a deque, whose entries stay
                                           // in place as more are made
  int32_t members;                         // viewers in the group
};

// The scene is composed once per frame; viewers whose windows have the
// same size, whose terminals the same capabilities and whose views the same
// look (the shared terminal library's view: mode and place, following
// viewers of one size sharing theirs; the line of keys shown or not) form a
// group, and each group makes its fitted picture of the frame once and the
// bytes from a picture to it once: every viewer of the group that shows the
// same picture takes the same bytes (a viewer that received the previous
// frame fully takes the bytes from it; one that skipped frames, those from
// the picture it last received fully; a new or resized one, the full
// redraw). Pictures and bytes are immutable and shared by reference count,
// so a viewer holds no copy of its own, and nothing here grows with time: a
// group keeps the current frame's picture and the bytes made for it.
//
// Every group, and the frame they draw.
struct SERVEFrames {
  const SCR* canvas;                                // the scene's (borrowed)
  int64_t frame;                                    // frames composed
  std::vector<std::unique_ptr<SERVEGroup>> groups;  // those with members
  int64_t encodings;                                // bytes made so far (a
                                                    // count, for tests)
};

// Starts with no group, at frame 0, drawing the canvas.
void SERVEFramesInit(SERVEFrames* frames, const SCR* canvas);

// The group of that size, kind and look, made when there is none; it
// counts one more member. With sync its frames are wrapped in mode 2026's
// set and reset (for a terminal that answered the probe so). Looks that
// show the same are one: the place of a view that follows, or of the whole
// canvas, does not count, and a place moved by keys counts as brought
// within the canvas for the size.
SERVEGroup* SERVEJoin(SERVEFrames* frames, int32_t columns, int32_t rows,
                      const std::shared_ptr<const SERVECaps>& caps, bool sync,
                      const SERVELook& look);

// The number of the frame the canvas holds (0: the first composed; 0 also
// before it): the number the views take.
int64_t SERVEFrameShown(const SERVEFrames* frames);

// One member less; a group without members is dropped.
void SERVELeave(SERVEFrames* frames, SERVEGroup* group);

// The canvas holds a new frame: the groups' pictures and bytes are made
// again when first asked for.
void SERVEFrameComposed(SERVEFrames* frames);

// The bytes that take a member's screen from the shot it shows (null: not
// known) to the group's picture of the current frame; made once per frame
// and starting shot, with the picture when it is the first asked for. The
// reference is the group's own: it holds until the group's bytes are made
// for another frame or the group is dropped (a copy keeps them longer).
const std::shared_ptr<const SERVEBytes>& SERVEBytesFor(
    SERVEFrames* frames, SERVEGroup* group,
    const std::shared_ptr<const SERVEShot>& from);
