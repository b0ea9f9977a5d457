// serve live — the browser viewers' messages, frames and reader.
#include "frontends/serve/serve_live.h"

#include <zlib.h>

#include <algorithm>  // min

namespace {

constexpr uint8_t kFin = 0x80;          // a frame's first byte: last one
constexpr uint8_t kRsv1 = 0x40;         // compressed (permessage-deflate)
constexpr int kRawDeflateBits = -15;    // zlib: raw deflate, 32 KB window
constexpr int kMemoryLevel = 8;         // zlib's default
constexpr size_t kFlushTail = 4;        // 00 00 FF FF, left out
constexpr const char* kDeflateName = "permessage-deflate";
constexpr const char* kServerWindowParameter = "server_max_window_bits";
constexpr uint8_t kReserved = 0x70;     // RSV1 .. RSV3
constexpr uint8_t kOpcodeBits = 0x0F;
constexpr uint8_t kControlBit = 0x08;   // opcodes 8 .. 15 are control
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kMasked = 0x80;       // a frame's second byte
constexpr uint8_t kLengthBits = 0x7F;
constexpr uint8_t kLength16 = 126;      // the length in 2 more bytes
constexpr uint8_t kLength64 = 127;      // in 8 more
constexpr uint64_t kShortLengthMost = 125;
constexpr uint64_t kLength16Most = 0xFFFF;
constexpr size_t kMaskBytes = 4;
constexpr size_t kBaseHeader = 2;
constexpr int32_t kByteBits = 8;
constexpr uint32_t kByteMask = 0xFF;
constexpr int32_t kLengthBytes64 = 8;
constexpr int32_t kLengthBytes16 = 2;
constexpr int32_t kRepeatLeast = 3;  // equal cells worth a repeat
constexpr size_t kCodeBytes = 2;     // a close frame's code

// Appends the low 32 bits, little-endian.
void put32(uint32_t value, std::string* out) {
  for (int32_t i = 0; i < 4; ++i) {
    out->push_back(char(value >> (kByteBits * i) & kByteMask));
  }
}

// Appends the value's low bytes, most significant first.
void putBigEndian(uint64_t value, int32_t bytes, std::string* out) {
  for (int32_t i = bytes - 1; i >= 0; --i) {
    out->push_back(char(value >> (kByteBits * i) & kByteMask));
  }
}

// Whether cell i is the same in both (never without a from).
bool same(const TTYPicture* from, const TTYPicture& to, size_t i) {
  return from != nullptr && from->cells[i] == to.cells[i];
}

// Appends the operations for cells begin .. end of to, from the picture
// from (null: every cell written); *skipped counts the cells before begin
// that are the same and not yet written, and after end those after the
// last written.
void encodeRange(const TTYPicture* from, const TTYPicture& to, size_t begin,
                 size_t end, size_t* skipped, std::string* out) {
  size_t i = begin;
  while (i < end) {
    if (same(from, to, i)) {
      ++*skipped;
      ++i;
      continue;
    }
    while (*skipped > 0) {
      const size_t run = std::min(*skipped, size_t(kSERVELiveSkipMost));
      out->push_back(char(kSERVELiveSkip | (run - 1)));
      *skipped -= run;
    }
    size_t repeat = 1;
    while (i + repeat < end && repeat < size_t(kSERVELiveRunMost) &&
           to.cells[i + repeat] == to.cells[i]) {
      ++repeat;
    }
    if (repeat >= size_t(kRepeatLeast)) {
      out->push_back(char(kSERVELiveRepeat | (repeat - 1)));
      out->push_back(to.cells[i]);
      i += repeat;
      continue;
    }
    // A literal run up to the next pair of cells the same in both, or the
    // next cells worth a repeat.
    const size_t start = i;
    while (i < end && i - start < size_t(kSERVELiveRunMost)) {
      if (i > start && same(from, to, i) &&
          (i + 1 >= end || same(from, to, i + 1))) {
        break;
      }
      if (i > start && i + 2 < end && to.cells[i] == to.cells[i + 1] &&
          to.cells[i] == to.cells[i + 2]) {
        break;
      }
      ++i;
    }
    out->push_back(char(kSERVELiveLiteral | (i - start - 1)));
    out->append(to.cells.data() + start, i - start);
  }
}

// The frame's header is whole: its length once known.
size_t headerNeeded(const SERVELiveReader& reader) {
  if (reader.headerHave < kBaseHeader) return kBaseHeader;
  const uint8_t length = reader.header[1] & kLengthBits;
  size_t need = kBaseHeader + kMaskBytes;
  if (length == kLength16) need += kLengthBytes16;
  if (length == kLength64) need += kLengthBytes64;
  return need;
}

// The payload length a whole header gives.
uint64_t payloadLength(const SERVELiveReader& reader) {
  const uint8_t length = reader.header[1] & kLengthBits;
  if (length < kLength16) return length;
  const int32_t bytes = length == kLength16 ? kLengthBytes16 : kLengthBytes64;
  uint64_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) {
    value = value << kByteBits | reader.header[kBaseHeader + size_t(i)];
  }
  return value;
}

// The operations from the picture from (null: none) to the picture to,
// row by row the shorter of its changes and all of it: where much moves,
// runs of equal cells cost less than the changes between them.
void encodeOperations(const TTYPicture* from, const TTYPicture& to,
                      std::string* out) {
  const size_t width = size_t(std::max(to.width, 1));
  const size_t count = to.cells.size();
  size_t skipped = 0;
  std::string changes;
  std::string whole;
  for (size_t row = 0; row < count; row += width) {
    const size_t end = std::min(row + width, count);
    size_t changesSkipped = skipped;
    size_t wholeSkipped = skipped;
    changes.clear();
    whole.clear();
    encodeRange(from, to, row, end, &changesSkipped, &changes);
    if (from != nullptr) {
      encodeRange(nullptr, to, row, end, &wholeSkipped, &whole);
    }
    const bool useWhole = from != nullptr && whole.size() < changes.size();
    out->append(useWhole ? whole : changes);
    skipped = useWhole ? wholeSkipped : changesSkipped;
  }
}

// Ready for the next frame's header.
void nextFrame(SERVELiveReader* reader) {
  reader->headerHave = 0;
  reader->left = 0;
  reader->maskAt = 0;
  reader->control.clear();
  reader->inPayload = false;
}

// The close frame queued, the reader done.
SERVELiveInput refuse(SERVELiveReader* reader, uint16_t code,
                      std::string* out) {
  SERVELiveCloseOnce(reader, code, out);
  return SERVELiveInput::kRefused;
}

// The header's first two bytes: its flags, opcode and mask judged (an
// unmasked frame's header is shorter than a masked one's, so this cannot
// wait for the whole header).
SERVELiveInput headerStarts(SERVELiveReader* reader, std::string* out) {
  const uint8_t first = reader->header[0];
  const uint8_t opcode = first & kOpcodeBits;
  const bool control = (opcode & kControlBit) != 0;
  const uint8_t allowed = reader->deflate && !control ? kRsv1 : 0;
  if ((first & kReserved & ~allowed) != 0 ||
      (reader->header[1] & kMasked) == 0) {
    return refuse(reader, kSERVELiveProtocol, out);
  }
  if (control && opcode != kSERVELiveClose && opcode != kSERVELivePing &&
      opcode != kSERVELivePong) {
    return refuse(reader, kSERVELiveProtocol, out);
  }
  if (!control && opcode != kContinuation && opcode != kText &&
      opcode != kSERVELiveBinary) {
    return refuse(reader, kSERVELiveProtocol, out);
  }
  if (control && (first & kFin) == 0) {
    return refuse(reader, kSERVELiveProtocol, out);
  }
  return SERVELiveInput::kMore;
}

// A whole header: its length judged.
SERVELiveInput headerDone(SERVELiveReader* reader, std::string* out) {
  const bool control = (reader->header[0] & kControlBit) != 0;
  const uint64_t length = payloadLength(*reader);
  if (length > (control ? kSERVELiveControlMost : kSERVELiveDataMost)) {
    return refuse(reader, kSERVELiveTooBig, out);
  }
  reader->left = length;
  reader->maskAt = 0;
  reader->control.clear();
  reader->inPayload = true;
  return SERVELiveInput::kMore;
}

// A whole frame: a ping answered, a close answered, anything else dropped.
SERVELiveInput frameDone(SERVELiveReader* reader, std::string* out) {
  const uint8_t opcode = reader->header[0] & kOpcodeBits;
  const std::string payload = reader->control;
  nextFrame(reader);
  if (opcode == kSERVELivePing) {
    SERVELiveFrame(kSERVELivePong, payload, out);
    return SERVELiveInput::kMore;
  }
  if (opcode != kSERVELiveClose) return SERVELiveInput::kMore;
  if (payload.size() == 1) return refuse(reader, kSERVELiveProtocol, out);
  uint16_t code = kSERVELiveNormal;
  if (payload.size() >= kCodeBytes) {
    code = uint16_t(uint8_t(payload[0]) << kByteBits | uint8_t(payload[1]));
  }
  SERVELiveCloseOnce(reader, code, out);
  return SERVELiveInput::kClosed;
}

// The text without the spaces and tabs around it.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The frame's header with its first byte given.
void frameWith(uint8_t first, const std::string& payload, std::string* out) {
  out->push_back(char(first));
  const uint64_t length = payload.size();
  if (length <= kShortLengthMost) {
    out->push_back(char(length));
  } else if (length <= kLength16Most) {
    out->push_back(char(kLength16));
    putBigEndian(length, kLengthBytes16, out);
  } else {
    out->push_back(char(kLength64));
    putBigEndian(length, kLengthBytes64, out);
  }
  out->append(payload);
}

}  // namespace

std::string SERVELiveSheet(const IMG* sheet) {
  std::string out;
  if (sheet == nullptr || sheet->pixels == nullptr) return out;
  put32(uint32_t(sheet->width), &out);
  put32(uint32_t(sheet->height), &out);
  const int64_t count = int64_t{sheet->width} * sheet->height;
  out.reserve(out.size() + size_t(count) * 3);
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t pixel = sheet->pixels[i];
    out.push_back(char(pixel >> (2 * kByteBits) & kByteMask));
    out.push_back(char(pixel >> kByteBits & kByteMask));
    out.push_back(char(pixel & kByteMask));
  }
  return out;
}

void SERVELiveEncode(const TTYPicture* from, const TTYPicture& to,
                     int64_t frame, int32_t watching, std::string* message) {
  std::string changes;
  if (from != nullptr) encodeOperations(from, to, &changes);
  std::string whole;
  encodeOperations(nullptr, to, &whole);
  const bool useWhole = from == nullptr || whole.size() <= changes.size();
  message->clear();
  message->push_back(char(useWhole ? kSERVELiveWhole : kSERVELiveChanges));
  put32(uint32_t(frame), message);
  put32(uint32_t(watching), message);
  message->append(useWhole ? whole : changes);
}

void SERVELiveFrame(uint8_t opcode, const std::string& payload,
                    std::string* out) {
  frameWith(kFin | opcode, payload, out);
}

bool SERVELiveOffersDeflate(std::string_view extensions) {
  while (!extensions.empty()) {
    const size_t comma = extensions.find(',');
    std::string_view offer = extensions.substr(0, comma);
    extensions = comma == std::string_view::npos ? std::string_view()
                                                 : extensions.substr(comma + 1);
    const size_t semicolon = offer.find(';');
    if (trimmed(offer.substr(0, semicolon)) != kDeflateName) continue;
    if (offer.find(kServerWindowParameter) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool SERVELiveDeflatedFrame(const std::string& payload, std::string* out) {
  z_stream stream = {};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                   kRawDeflateBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  std::string compressed(deflateBound(&stream, uLong(payload.size())) +
                             kFlushTail,
                         '\0');
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  stream.avail_in = uInt(payload.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = uInt(compressed.size());
  const int status = deflate(&stream, Z_SYNC_FLUSH);
  const size_t size = compressed.size() - stream.avail_out;
  deflateEnd(&stream);
  if (status != Z_OK || stream.avail_in != 0 || size < kFlushTail) {
    return false;
  }
  compressed.resize(size - kFlushTail);
  frameWith(kFin | kRsv1 | kSERVELiveBinary, compressed, out);
  return true;
}

const std::shared_ptr<const SERVEBytes>& SERVELiveBytesFor(
    SERVELive* live, const SERVEFrames* frames, int32_t watching,
    const std::shared_ptr<const SERVEShot>& from, bool deflated) {
  if (live->shot == nullptr || live->shot->frame != frames->frame) {
    auto shot = std::make_shared<SERVEShot>();
    const SCR* canvas = frames->canvas;
    shot->picture.width = canvas->w;
    shot->picture.height = canvas->h;
    // The scene draws characters (SCRPut's signed bytes), so a byte holds
    // each cell.
    shot->picture.cells.assign(canvas->cells,
                               canvas->cells + int64_t{canvas->w} * canvas->h);
    shot->frame = frames->frame;
    live->shot = std::move(shot);
    live->made.clear();
  }
  const bool sameSize = from != nullptr &&
                        from->picture.width == live->shot->picture.width &&
                        from->picture.height == live->shot->picture.height;
  const SERVEShot* start = sameSize ? from.get() : nullptr;
  for (const SERVELive::Made& made : live->made) {
    if (made.from.get() == start && made.deflated == deflated) {
      return made.bytes;
    }
  }
  std::string message;
  SERVELiveEncode(start != nullptr ? &start->picture : nullptr,
                  live->shot->picture, SERVEFrameShown(frames), watching,
                  &message);
  auto bytes = std::make_shared<SERVEBytes>();
  if (!deflated || !SERVELiveDeflatedFrame(message, &bytes->bytes)) {
    SERVELiveFrame(kSERVELiveBinary, message, &bytes->bytes);
  }
  bytes->target = live->shot;
  live->made.push_back({sameSize ? from : nullptr, deflated, std::move(bytes)});
  ++live->encodings;
  return live->made.back().bytes;
}

void SERVELiveReaderInit(SERVELiveReader* reader, bool deflate) {
  nextFrame(reader);
  reader->deflate = deflate;
  reader->closeQueued = false;
  reader->code = 0;
}

SERVELiveInput SERVELiveRead(SERVELiveReader* reader, const char* bytes,
                             size_t count, std::string* out) {
  if (reader->closeQueued) return SERVELiveInput::kRefused;
  size_t at = 0;
  while (at < count || (reader->inPayload && reader->left == 0)) {
    if (!reader->inPayload) {
      reader->header[reader->headerHave++] = uint8_t(bytes[at++]);
      if (reader->headerHave == kBaseHeader) {
        const SERVELiveInput judged = headerStarts(reader, out);
        if (judged != SERVELiveInput::kMore) return judged;
      }
      if (reader->headerHave < headerNeeded(*reader)) continue;
      const SERVELiveInput judged = headerDone(reader, out);
      if (judged != SERVELiveInput::kMore) return judged;
      continue;
    }
    if (reader->left == 0) {
      const SERVELiveInput done = frameDone(reader, out);
      if (done != SERVELiveInput::kMore) return done;
      continue;
    }
    const size_t take =
        size_t(std::min<uint64_t>(reader->left, uint64_t(count - at)));
    const bool control = (reader->header[0] & kControlBit) != 0;
    if (control) {
      const uint8_t* mask =
          reader->header + headerNeeded(*reader) - kMaskBytes;
      for (size_t k = 0; k < take; ++k) {
        reader->control.push_back(
            char(uint8_t(bytes[at + k]) ^ mask[(reader->maskAt + k) %
                                               kMaskBytes]));
      }
    }
    reader->maskAt += take;
    reader->left -= take;
    at += take;
  }
  return SERVELiveInput::kMore;
}

void SERVELiveCloseOnce(SERVELiveReader* reader, uint16_t code,
                        std::string* out) {
  if (reader->closeQueued) return;
  reader->closeQueued = true;
  reader->code = code;
  std::string payload;
  putBigEndian(code, int32_t(kCodeBytes), &payload);
  SERVELiveFrame(kSERVELiveClose, payload, out);
}
