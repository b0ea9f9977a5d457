// gif lzw — GIF's LZW code stream.
#include "frontends/record/gif_lzw.h"

#include <cstdlib>  // calloc, free

namespace {

constexpr int32_t kMaxCodes = 1 << kRECLzwMaxCodeBits;  // 4096
// The dictionary stops one short of GIF's 4096 codes and code 4095 is never
// written: a precaution for decoders that mishandle the last code of a full
// table, at the cost of one entry.
constexpr int32_t kDictionaryLimit = kMaxCodes - 1;
constexpr int kBitsPerByte = 8;
constexpr uint32_t kByteMask = 0xFF;

// Appends a code of state->width bits to the stream.
void putCode(RECLzwEncoder* encoder, RECLzwState* state, int32_t code) {
  state->pending |= uint32_t(code) << state->pendingBits;
  state->pendingBits += state->width;
  while (state->pendingBits >= kBitsPerByte) {
    encoder->codes.push_back(uint8_t(state->pending & kByteMask));
    state->pending >>= kBitsPerByte;
    state->pendingBits -= kBitsPerByte;
  }
  state->bytes = encoder->codes.size();
}

// Assigns the next code; the width follows once a code needs one bit more,
// as the decoder's does.
void growDictionary(RECLzwState* state) {
  if (state->next >= 1 << state->width &&
      state->width < kRECLzwMaxCodeBits) {
    ++state->width;
  }
  ++state->next;
}

// Removes the links made after the first keep of them.
void unlink(RECLzwEncoder* encoder, size_t keep) {
  for (size_t k = keep; k < encoder->linked.size(); ++k) {
    encoder->children[encoder->linked[k]] = 0;
  }
  encoder->linked.resize(keep);
}

}  // namespace

// A zero-filled child table of 4096 codes by 2^codeSize values.
bool RECLzwOpen(RECLzwEncoder* encoder, int codeSize) {
  *encoder = RECLzwEncoder{};
  if (codeSize < kRECLzwMinCodeSize || codeSize > kRECLzwMaxCodeSize) {
    return false;
  }
  encoder->children = static_cast<uint16_t*>(
      std::calloc(size_t(kMaxCodes) << codeSize, sizeof(uint16_t)));
  if (encoder->children == nullptr) return false;
  encoder->codeSize = codeSize;
  return true;
}

// The previous image's links undone, then the clear code.
void RECLzwStart(RECLzwEncoder* encoder) {
  unlink(encoder, 0);
  encoder->codes.clear();
  const int32_t clearCode = 1 << encoder->codeSize;
  encoder->state = RECLzwState{};
  encoder->state.next = clearCode + 2;
  encoder->state.width = encoder->codeSize + 1;
  encoder->state.string = -1;
  putCode(encoder, &encoder->state, clearCode);
  encoder->mark = encoder->state;
}

// Classic greedy LZW: the string grows while the dictionary holds it; when
// it does not, its code goes out, the string plus the pixel becomes the
// next entry (while there is room), and the pixel starts a new string.
void RECLzwPut(RECLzwEncoder* encoder, const uint8_t* pixels, int64_t count) {
  RECLzwState state = encoder->state;
  uint16_t* children = encoder->children;
  const int shift = encoder->codeSize;
  int64_t i = 0;
  if (state.string < 0 && count > 0) state.string = pixels[i++];
  for (; i < count; ++i) {
    const uint32_t slot = uint32_t(state.string) << shift | pixels[i];
    if (children[slot] != 0) {
      state.string = children[slot];
      continue;
    }
    putCode(encoder, &state, state.string);
    if (state.next < kDictionaryLimit) {
      children[slot] = uint16_t(state.next);
      encoder->linked.push_back(slot);
      growDictionary(&state);
    }
    state.string = pixels[i];
  }
  state.links = encoder->linked.size();
  encoder->state = state;
}

// The state is copied; links and bytes are counted.
void RECLzwMark(RECLzwEncoder* encoder) { encoder->mark = encoder->state; }

// Links made and bytes written since the mark are dropped.
void RECLzwRewind(RECLzwEncoder* encoder) {
  unlink(encoder, encoder->mark.links);
  encoder->codes.resize(encoder->mark.bytes);
  encoder->state = encoder->mark;
}

// Whole bytes, pending bits and the open string's code.
int64_t RECLzwBits(const RECLzwEncoder* encoder) {
  const RECLzwState& state = encoder->state;
  return int64_t(state.bytes) * kBitsPerByte + state.pendingBits +
         (state.string >= 0 ? state.width : 0);
}

// The decoder reads the end code as if the open string's code had added
// one more entry.
void RECLzwFinish(RECLzwEncoder* encoder) {
  RECLzwState* state = &encoder->state;
  if (state->string >= 0) {
    putCode(encoder, state, state->string);
    if (state->next < kDictionaryLimit) growDictionary(state);
    state->string = -1;
  }
  putCode(encoder, state, (1 << encoder->codeSize) + 1);
  if (state->pendingBits > 0) {
    encoder->codes.push_back(uint8_t(state->pending & kByteMask));
    state->pending = 0;
    state->pendingBits = 0;
    state->bytes = encoder->codes.size();
  }
}

void RECLzwClose(RECLzwEncoder* encoder) {
  std::free(encoder->children);
  encoder->children = nullptr;
  encoder->linked = {};
  encoder->codes = {};
}
