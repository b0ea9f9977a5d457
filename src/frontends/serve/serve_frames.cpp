// serve frames — groups of viewers, their pictures and shared bytes.
#include "frontends/serve/serve_frames.h"

#include "frontends/serve/serve_telnet.h"
#include "frontends/tty/tty_replies.h"

namespace {

// The look as a group keeps it: only what changes the picture.
SERVELook keptLook(const SCR* canvas, int32_t columns, int32_t rows,
                   const SERVELook& look) {
  SERVELook kept = look;
  if (kept.view.mode == kTTYViewWhole) kept.view.following = true;
  if (kept.view.following) {
    kept.view.column = 0;
    kept.view.row = 0;
    return kept;
  }
  // A place moved by keys shows the same at any frame.
  const TTYShown shown = TTYViewShown(kept.view, canvas, 0, columns, rows);
  kept.view.column = shown.column;
  kept.view.row = shown.row;
  return kept;
}

// Whether two kept looks are the same.
bool sameLook(const SERVELook& a, const SERVELook& b) {
  return a.keysLine == b.keysLine && a.view.mode == b.view.mode &&
         a.view.following == b.view.following &&
         a.view.column == b.view.column && a.view.row == b.view.row;
}

// The line of keys over the picture's bottom row, blank after it.
void putKeysLine(TTYPicture* picture) {
  if (picture->height == 0) return;
  char* row = picture->cells.data() +
              size_t(picture->height - 1) * size_t(picture->width);
  const char* text = kSERVEKeysLine;
  for (int32_t j = 0; j < picture->width; ++j) {
    row[j] = *text != '\0' ? *text++ : kTTYBlank;
  }
}

}  // namespace

// ---- Groups ---------------------------------------------------------------------

void SERVEFramesInit(SERVEFrames* frames, const SCR* canvas) {
  frames->canvas = canvas;
  frames->frame = 0;
  frames->groups.clear();
  frames->encodings = 0;
}

// A look along the groups (they are few: one per window size, terminal
// kind and look in use).
SERVEGroup* SERVEJoin(SERVEFrames* frames, int32_t columns, int32_t rows,
                      const std::shared_ptr<const SERVECaps>& caps, bool sync,
                      const SERVELook& look) {
  const SERVELook kept = keptLook(frames->canvas, columns, rows, look);
  for (const std::unique_ptr<SERVEGroup>& group : frames->groups) {
    if (group->columns == columns && group->rows == rows &&
        group->caps == caps && group->sync == sync &&
        sameLook(group->look, kept)) {
      ++group->members;
      return group.get();
    }
  }
  auto group = std::make_unique<SERVEGroup>();
  group->columns = columns;
  group->rows = rows;
  group->caps = caps;
  group->sync = sync;
  group->look = kept;
  TTYCaps used = caps->caps;
  used.syncBegin = sync ? kTTYSyncModeBegin : "";
  used.syncEnd = sync ? kTTYSyncModeEnd : "";
  TTYEncoderInit(&group->encoder, used);
  group->members = 1;
  frames->groups.push_back(std::move(group));
  return frames->groups.back().get();
}

void SERVELeave(SERVEFrames* frames, SERVEGroup* group) {
  if (--group->members > 0) return;
  for (size_t i = 0; i < frames->groups.size(); ++i) {
    if (frames->groups[i].get() != group) continue;
    frames->groups[i] = std::move(frames->groups.back());
    frames->groups.pop_back();
    return;
  }
}

// ---- Frames ---------------------------------------------------------------------

// Counted; the groups notice by their shot's frame.
void SERVEFrameComposed(SERVEFrames* frames) { ++frames->frame; }

int64_t SERVEFrameShown(const SERVEFrames* frames) {
  return frames->frame > 0 ? frames->frame - 1 : 0;
}

const std::shared_ptr<const SERVEBytes>& SERVEBytesFor(
    SERVEFrames* frames, SERVEGroup* group,
    const std::shared_ptr<const SERVEShot>& shown) {
  if (group->shot == nullptr || group->shot->frame != frames->frame) {
    auto shot = std::make_shared<SERVEShot>();
    const TTYShown shown =
        TTYViewShown(group->look.view, frames->canvas,
                      SERVEFrameShown(frames), group->columns, group->rows);
    TTYPictureShown(frames->canvas, shown, &shot->picture);
    if (group->look.keysLine) putKeysLine(&shot->picture);
    shot->frame = frames->frame;
    group->shot = std::move(shot);
    group->made.clear();
  }
  // A shot of another size is as good as none: the whole screen is drawn.
  const bool sameSize = shown != nullptr &&
                        shown->picture.width == group->columns &&
                        shown->picture.height == group->rows;
  const SERVEShot* start = sameSize ? shown.get() : nullptr;
  for (const auto& made : group->made) {
    if (made.first.get() == start) return made.second;
  }
  const std::shared_ptr<const SERVEShot> from = sameSize ? shown : nullptr;
  std::string encoded;
  TTYEncodeFrame(&group->encoder, from != nullptr ? &from->picture : nullptr,
                  group->shot->picture, &encoded);
  auto bytes = std::make_shared<SERVEBytes>();
  SERVEEscapeData(encoded.data(), encoded.size(), &bytes->bytes);
  bytes->target = group->shot;
  group->made.emplace_back(from, std::move(bytes));
  ++frames->encodings;
  return group->made.back().second;
}
