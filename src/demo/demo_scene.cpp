// demo scene: the scene state, its start-up, the frame step, rendering, keys.
#include "demo/demo_scene.h"

#include <cstdint>

#include "seq/seq.h"
#include "util/util.h"

namespace {

constexpr int32_t kGlyphSize = 8;  // font glyph width and height in pixels
constexpr int32_t kCellPitch = 8;  // pixels from one rendered cell to the next
constexpr char kClearCell = ' ';            // what the canvas is cleared to
constexpr int32_t kTableElementBytes = 4;   // motion table values
constexpr int32_t kTextElementBytes = 1;    // scroll text characters
constexpr int32_t kCursorStep = 1;          // every cursor moves one per frame
constexpr int32_t kScrollRowNumerator = 3;  // scroller at 3/4 of the rows
constexpr int32_t kScrollRowDenominator = 4;

// Key codes DEMOKey acts on.
constexpr signed char kKeyEscape = 27;
constexpr signed char kKeySpace = 32;
constexpr signed char kKeyOne = '1';
constexpr signed char kKeyTwo = '2';
constexpr signed char kKeyThree = '3';
constexpr signed char kKeyLowerQ = 'q';
constexpr signed char kKeyUpperQ = 'Q';

// ---- Program state -----------------------------------------------------

DEMOScene gState = {
    nullptr,                      // frame
    nullptr,                      // font
    nullptr,                      // canvas
    nullptr,                      // scroller
    {nullptr, nullptr, nullptr},  // layers
    0,                            // logoXIndex
    0,                            // logoYIndex
    0,                            // logoBaseColumn
    0,                            // logoBaseRow
    kDEMOKeepRunning,             // quitCode
    kDEMOToggleStart,             // toggle1
    kDEMOToggleStart,             // toggle2
    kDEMOCounter3Start,           // counter3
};

// Gives the cursor field a new cursor over the table and releases the one it
// replaces (nothing else refers to it). A cursor that cannot be made leaves
// the field as it was.
void replaceCursor(SEQ** field, const void* table, int32_t size,
                   int32_t count) {
  SEQ* cursor = SEQNew();
  if (cursor == nullptr) return;
  SEQSet(cursor, table, size, count, kCursorStep);
  SEQFree(*field);
  *field = cursor;
}

// The next index of a path table: one further, 0 past its end.
int32_t nextPathIndex(int32_t index, const DEMOTable& table) {
  ++index;
  return index >= table.count ? 0 : index;
}

}  // namespace

// ---- State -------------------------------------------------------------

DEMOScene* DEMOSceneState() { return &gState; }

// ---- Start-up and shutdown ---------------------------------------------

void DEMOInitFrame(int32_t width, int32_t height, const char* sheetFile) {
  gState.frame = IMGNew();
  if (gState.frame != nullptr) IMGResize(gState.frame, width, height);

  gState.font = FONTNew();
  IMG* sheet = sheetFile != nullptr ? IMGLoadPNM(sheetFile) : nullptr;
  if (gState.font != nullptr) {
    gState.font->glyphWidth = kGlyphSize;
    gState.font->glyphHeight = kGlyphSize;
    gState.font->sheet = sheet;
  } else if (sheet != nullptr) {
    IMGFree(&sheet);
  }
}

void DEMOInitScene(const char* scrollText) {
  gState.canvas = SCRNew();
  if (gState.canvas != nullptr) {
    SCRResize(gState.canvas, kDEMOScreenWidth / kGlyphSize,
              kDEMOScreenHeight / kGlyphSize);
  }

  // The scroller draws on the canvas current when it is made: none is made
  // without one.
  gState.scroller = gState.canvas != nullptr ? SCROLLNew() : nullptr;
  if (gState.scroller != nullptr) {
    gState.scroller->y =
        gState.canvas->h * kScrollRowNumerator / kScrollRowDenominator;
    replaceCursor(&gState.scroller->text, scrollText, kTextElementBytes,
                  STRLength(scrollText));
  }

  for (int32_t i = 0; i < kDEMOLayerCount; ++i) {
    CHECKER* layer = CHECKERNew();
    gState.layers[i] = layer;
    if (layer == nullptr) continue;
    const DEMOLayerData& data = kDEMOLayers[i];
    replaceCursor(&layer->xOffset, data.xOffset.values, kTableElementBytes,
                  data.xOffset.count);
    replaceCursor(&layer->yOffset, data.yOffset.values, kTableElementBytes,
                  data.yOffset.count);
    replaceCursor(&layer->squareSize, data.squareSize.values,
                  kTableElementBytes, data.squareSize.count);
  }
  // The fill characters go in once all three layers exist.
  for (int32_t i = 0; i < kDEMOLayerCount; ++i) {
    if (gState.layers[i] != nullptr)
      gState.layers[i]->fill = kDEMOLayers[i].fill;
  }
}

bool DEMOSceneReady() {
  if (gState.canvas == nullptr || gState.canvas->cells == nullptr ||
      gState.scroller == nullptr) {
    return false;
  }
  for (const CHECKER* layer : gState.layers) {
    if (layer == nullptr) return false;
  }
  return true;
}

bool DEMOFrameReady() {
  return gState.frame != nullptr && gState.frame->pixels != nullptr &&
         gState.font != nullptr;
}

void DEMODoneFrame() {
  // IMGFree reports a null handle; a frame image that was never made is
  // simply not there to release.
  if (gState.frame != nullptr) IMGFree(&gState.frame);
  if (gState.font != nullptr) FONTFree(&gState.font);
}

// ---- The frame step ----------------------------------------------------

void DEMOEnterLoop() {
  gState.quitCode = kDEMOKeepRunning;
  gState.logoBaseColumn = DEMOLogoBaseColumn(gState.canvas);
  gState.logoBaseRow = DEMOLogoBaseRow(gState.canvas);
}

signed char DEMONextFrame(const DEMOFrontEnd* frontEnd) {
  DEMOCompose();
  DEMOAdvance();
  if (frontEnd != nullptr && frontEnd->present != nullptr) {
    frontEnd->present(frontEnd->context);
  }
  return gState.quitCode;
}

// ---- Parts of the frame step --------------------------------------------

int32_t DEMOLogoBaseColumn(const SCR* canvas) {
  return canvas->w / 2 - kDEMOLogoWidth / 2;
}

int32_t DEMOLogoBaseRow(const SCR* canvas) {
  return canvas->h / 2 - kDEMOLogoHeight / 2;
}

void DEMOCompose() {
  SCRFill(gState.canvas, kClearCell);
  for (CHECKER* layer : gState.layers) CHECKERDraw(layer);
  SCRDrawString(gState.canvas,
                gState.logoBaseColumn + kDEMOLogoX.values[gState.logoXIndex],
                gState.logoBaseRow + kDEMOLogoY.values[gState.logoYIndex],
                kDEMOLogo);
  SCROLLDraw(gState.scroller);
}

void DEMOAdvance() {
  gState.logoXIndex = nextPathIndex(gState.logoXIndex, kDEMOLogoX);
  gState.logoYIndex = nextPathIndex(gState.logoYIndex, kDEMOLogoY);
  SCROLLStep(gState.scroller);
  for (CHECKER* layer : gState.layers) CHECKERStep(layer);
}

// ---- Rendering ---------------------------------------------------------

void DEMORenderFrame() {
  IMGClear(gState.frame);
  DEMORenderCanvas(gState.frame, gState.canvas, gState.font);
}

void DEMORenderCanvas(IMG* image, const SCR* canvas, const FONT* font) {
  for (int32_t r = 0; r < canvas->h; ++r) {
    const int32_t* row = canvas->cells + int64_t{r} * canvas->w;
    for (int32_t c = 0; c < canvas->w; ++c) {
      FONTDrawChar(font, row[c], kCellPitch * c, kCellPitch * r, image);
    }
  }
}

// ---- Keys --------------------------------------------------------------

void DEMOKey(signed char key) {
  switch (key) {
    case kKeyLowerQ:
    case kKeyUpperQ:
    case kKeyEscape:
      gState.quitCode = kDEMOQuit;
      break;
    case kKeySpace:
      gState.quitCode = kDEMOReenter;
      break;
    case kKeyOne:
      gState.toggle1 ^= 1;
      break;
    case kKeyTwo:
      gState.toggle2 ^= 1;
      break;
    case kKeyThree:
      // 127 + 1 gives -128: the count is an 8-bit two's-complement value.
      gState.counter3 =
          static_cast<signed char>(static_cast<uint8_t>(gState.counter3) + 1);
      break;
    default:
      break;
  }
}
