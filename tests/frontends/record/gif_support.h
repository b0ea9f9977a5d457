// Test support: a GIF decoded with giflib (DGifSlurp) and its frames drawn
// one over another as a viewer shows them, to compare with the pictures the
// frames were made from.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// What a frame's graphic control extension says, with giflib's defaults
// when it has none.
struct GifFrameControl {
  int delay;        // hundredths of a second
  int disposal;     // DISPOSE_* of gif_lib.h
  int transparent;  // palette index, or NO_TRANSPARENT_COLOR
};

// A whole GIF decoded from its bytes; ok() is false when giflib refuses it.
class DecodedGif {
 public:
  explicit DecodedGif(const std::string& bytes) : bytes_(bytes) {
    int error = 0;
    gif_ = DGifOpen(this, &DecodedGif::Read, &error);
    if (gif_ != nullptr && DGifSlurp(gif_) != GIF_OK) {
      DGifCloseFile(gif_, &error);
      gif_ = nullptr;
    }
  }
  ~DecodedGif() {
    int error = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &error);
  }
  DecodedGif(const DecodedGif&) = delete;
  DecodedGif& operator=(const DecodedGif&) = delete;

  // Whether giflib read the whole GIF; the rest needs it.
  bool ok() const { return gif_ != nullptr; }
  // giflib's record of the stream.
  const GifFileType* gif() const { return gif_; }
  // Number of frames.
  int FrameCount() const { return gif_->ImageCount; }

  // The first six bytes: "GIF89a" or "GIF87a".
  std::string Version() const { return bytes_.substr(0, 6); }

  // The NETSCAPE2.0 loop count before the first frame; -1 without one.
  int LoopCount() const {
    if (gif_->ImageCount == 0) return -1;
    const SavedImage& first = gif_->SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
      const ExtensionBlock& block = first.ExtensionBlocks[i];
      const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE &&
          block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 &&
          data.ByteCount == 3 && data.Bytes[0] == 1) {
        return data.Bytes[1] | data.Bytes[2] << 8;
      }
    }
    return -1;
  }

  // Frame k's graphic control.
  GifFrameControl Control(int k) const {
    GraphicsControlBlock block = {};
    DGifSavedExtensionToGCB(gif_, k, &block);
    return {block.DelayTime, block.DisposalMode, block.TransparentColor};
  }

  // Draws frame k over the picture (0x00RRGGBB, screen-sized, row-major):
  // every pixel of its rectangle except the transparent ones.
  void DrawFrame(int k, std::vector<uint32_t>* picture) const {
    const SavedImage& image = gif_->SavedImages[k];
    const GifImageDesc& desc = image.ImageDesc;
    const ColorMapObject* map =
        desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
    const int transparent = Control(k).transparent;
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const int index = image.RasterBits[y * desc.Width + x];
        if (index == transparent) continue;
        const GifColorType& c = map->Colors[index];
        (*picture)[size_t(desc.Top + y) * gif_->SWidth + desc.Left + x] =
            uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    }
  }

 private:
  // giflib's input function: the next bytes of the held GIF.
  static int Read(GifFileType* gif, GifByteType* buffer, int count) {
    DecodedGif* self = static_cast<DecodedGif*>(gif->UserData);
    const size_t left = self->bytes_.size() - self->offset_;
    const size_t n = size_t(count) < left ? size_t(count) : left;
    std::memcpy(buffer, self->bytes_.data() + self->offset_, n);
    self->offset_ += n;
    return int(n);
  }

  std::string bytes_;           // the whole GIF
  size_t offset_ = 0;           // bytes handed to giflib so far
  GifFileType* gif_ = nullptr;  // the decoded stream
};
