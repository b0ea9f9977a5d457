// asciidemo-serve's browser side without a network: the cell messages
// decoded back (by a decoder of the page's rules) over made pictures and
// the scene's own frames, the frames shared between browsers, compressed
// frames inflated back, the deflate offers, and the reader of what a
// browser sends, whole and byte by byte.
#include "frontends/serve/serve_live.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "scr/scr.h"

namespace {

constexpr int32_t kColumns = 80;
constexpr int32_t kRows = 60;
// Enough frames that each motion table in the scene runs through several cycles, so its wrapping
// is exercised too.
constexpr int32_t kSceneFrames = 300;  // more than a few turns of each
                                       // motion table
constexpr size_t kHeader = kSERVELiveHeaderBytes;

// A picture of the canvas's size, every cell the character.
TTYPicture pictureOf(char fill) {
  return {kColumns, kRows, std::vector<char>(size_t(kColumns * kRows), fill)};
}

// Reads four bytes little-endian: bytes 07 00 00 00 at the offset give 7.
uint32_t read32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Applies a message's operations to cells as the page does; false when
// they run past the cells or past the message.
bool decode(const std::string& message, std::vector<char>* cells) {
  // Operations start right after the header. Values below kSERVELiveLiteral skip op -
  // kSERVELiveSkip + 1 cells unchanged; values from kSERVELiveLiteral up to kSERVELiveRepeat copy
  // that many following bytes; values at or above kSERVELiveRepeat write one following byte into
  // that many cells, so kSERVELiveRepeat + 4 fills 5 cells.
  size_t cell = 0;
  size_t at = kHeader;
  while (at < message.size()) {
    const uint8_t op = uint8_t(message[at++]);
    if (op < kSERVELiveLiteral) {
      cell += size_t(op - kSERVELiveSkip) + 1;
      continue;
    }
    const bool repeat = op >= kSERVELiveRepeat;
    const size_t count =
        size_t(op - (repeat ? kSERVELiveRepeat : kSERVELiveLiteral)) + 1;
    // Both bounds are checked before writing: cells overrun by the run, and a message that ends
    // before the run's bytes.
    if (cell + count > cells->size()) return false;
    if (at + (repeat ? 1 : count) > message.size()) return false;
    for (size_t k = 0; k < count; ++k) {
      (*cells)[cell++] = message[repeat ? at : at + k];
    }
    at += repeat ? 1 : count;
  }
  // A trailing skip is not checked inside the loop, so a skip that runs past the last cell is
  // caught only here.
  return cell <= cells->size();
}

// The message from -> to, decoded over from's cells (or, for a whole
// picture, cells the page never had), gives to.
void expectRoundTrip(const TTYPicture* from, const TTYPicture& to) {
  std::string message;
  // 7 and 3 are arbitrary values, chosen only to be found again at offsets 1 and 5 after the kind
  // byte.
  SERVELiveEncode(from, to, 7, 3, &message);
  ASSERT_GE(message.size(), kHeader);
  // With no previous picture the message must be whole; a change message is allowed only when
  // there was a picture to change.
  const bool whole = uint8_t(message[0]) == kSERVELiveWhole;
  EXPECT_TRUE(whole || (from != nullptr &&
                        uint8_t(message[0]) == kSERVELiveChanges));
  EXPECT_EQ(read32(message, 1), 7u);
  EXPECT_EQ(read32(message, 5), 3u);
  // Cells the page never had: what a whole message must not rely on.
  std::vector<char> cells =
      whole ? std::vector<char>(to.cells.size(), '?') : from->cells;
  ASSERT_TRUE(decode(message, &cells));
  EXPECT_EQ(cells, to.cells);
}

TEST(ServeLiveTest, MessagesDecodeToTheirPicture) {
  struct Case {
    const char* what;
    TTYPicture from;
    TTYPicture to;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing changes", pictureOf(' '), pictureOf(' ')});
  cases.push_back({"everything changes", pictureOf(' '), pictureOf('#')});
  TTYPicture one = pictureOf(' ');
  // Cell 2345 lies in row 29 of the 80-column picture, so the change needs a skip of 2345 cells,
  // more than any single skip operation can cover.
  one.cells[2345] = 'x';
  cases.push_back({"one cell, after a long skip", pictureOf(' '), one});
  TTYPicture last = pictureOf(' ');
  last.cells.back() = 'z';
  cases.push_back({"the last cell", pictureOf(' '), last});
  TTYPicture bytes = pictureOf(' ');
  for (size_t i = 0; i < bytes.cells.size(); ++i) {
    // Multiplying by 37, coprime to 256, steps through all 256 byte values with no two neighbours
    // equal, so there are no runs; codes of 128 and above are negative as char.
    bytes.cells[i] = char(i * 37 % 256);  // negative codes too
  }
  cases.push_back({"every byte, no runs", pictureOf(' '), bytes});
  TTYPicture stripes = pictureOf(':');
  for (size_t i = 0; i < stripes.cells.size(); ++i) {
    // Cells 0 to 2 become '-', cells 3 to 5 keep ':', and so on: runs of three alternating.
    if (i / 3 % 2 == 0) stripes.cells[i] = '-';
  }
  cases.push_back({"runs just long enough to repeat", pictureOf(':'),
                   stripes});
  cases.push_back({"back from the runs", stripes, bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every picture is checked both as a whole message and as changes from its predecessor.
    expectRoundTrip(nullptr, c.to);
    expectRoundTrip(&c.from, c.to);
  }
}

TEST(ServeLiveTest, NoChangeIsTheHeaderAlone) {
  const TTYPicture picture = pictureOf('-');
  std::string message;
  // Identical pictures leave no operations, only the header.
  SERVELiveEncode(&picture, picture, 0, 1, &message);
  EXPECT_EQ(message.size(), kHeader);
}

// Each scene frame from the one before, and whole: what a browser that
// takes every frame, and one that comes in, would show. A change is never
// longer than the whole picture (each row takes the shorter).
TEST(ServeLiveTest, SceneFramesDecodeFromTheirPredecessor) {
  DEMOInitScene(kDEMOScrollTextWindowed);
  ASSERT_TRUE(DEMOSceneReady());
  DEMOEnterLoop();
  const SCR* canvas = DEMOSceneState()->canvas;
  TTYPicture previous;
  for (int32_t k = 0; k < kSceneFrames; ++k) {
    DEMONextFrame(nullptr);
    // The canvas is copied row after row, w * h cells, into a picture of the same size.
    TTYPicture now{canvas->w, canvas->h,
                   std::vector<char>(canvas->cells,
                                     canvas->cells + canvas->w * canvas->h)};
    SCOPED_TRACE(k);
    expectRoundTrip(nullptr, now);
    if (k > 0) {
      expectRoundTrip(&previous, now);
      std::string changes;
      std::string whole;
      SERVELiveEncode(&previous, now, k, 1, &changes);
      SERVELiveEncode(nullptr, now, k, 1, &whole);
      // A whole message must be made as a fallback by the encoder whenever its changes would be
      // longer.
      EXPECT_LE(changes.size(), whole.size());
    }
    previous = now;
    // One broken frame would otherwise repeat its failures in every later frame.
    if (HasFailure()) return;
  }
}

// The payload of a server frame (unmasked, FIN set), its first byte out.
std::string payloadOf(const std::string& frame, uint8_t* first) {
  EXPECT_GE(frame.size(), 2u);
  *first = uint8_t(frame[0]);
  // A server's frames carry no mask bit. Length 126 means a 16-bit big-endian length follows and
  // 127 a 64-bit one, as in the WebSocket framing.
  EXPECT_EQ(uint8_t(frame[1]) & 0x80, 0);
  size_t length = uint8_t(frame[1]) & 0x7F;
  size_t at = 2;
  if (length == 126) {
    length = size_t(uint8_t(frame[2])) << 8 | uint8_t(frame[3]);
    at = 4;
  } else if (length == 127) {
    length = 0;
    for (size_t i = 0; i < 8; ++i) length = length << 8 | uint8_t(frame[2 + i]);
    at = 10;
  }
  EXPECT_EQ(at + length, frame.size());
  return frame.substr(at);
}

TEST(ServeLiveTest, FramesCarryTheirLength) {
  // The boundaries of the length forms: 125 is the largest 7-bit length, 126 and 65535 take 16
  // bits, and 65536 needs 64 bits.
  for (size_t size : {size_t(0), size_t(125), size_t(126), size_t(65535),
                      size_t(65536)}) {
    SCOPED_TRACE(size);
    std::string frame;
    const std::string payload(size, 'p');
    SERVELiveFrame(kSERVELiveBinary, payload, &frame);
    uint8_t first = 0;
    EXPECT_EQ(payloadOf(frame, &first), payload);
    // 0x80 is FIN: every message goes out as a single unfragmented frame.
    EXPECT_EQ(first, 0x80 | kSERVELiveBinary);
  }
}

TEST(ServeLiveTest, DeflatedFramesInflateToTheMessage) {
  TTYPicture stripes = pictureOf(':');
  // Every fifth cell differs, so the message repeats itself and compresses well.
  for (size_t i = 0; i < stripes.cells.size(); i += 5) stripes.cells[i] = ')';
  std::string message;
  SERVELiveEncode(nullptr, stripes, 12, 2, &message);
  std::string frame;
  ASSERT_TRUE(SERVELiveDeflatedFrame(message, &frame));
  uint8_t first = 0;
  std::string compressed = payloadOf(frame, &first);
  EXPECT_EQ(first, 0x80 | 0x40 | kSERVELiveBinary);  // FIN, RSV1
  EXPECT_LT(compressed.size(), message.size());
  // permessage-deflate leaves off the 00 00 FF FF end of a sync flush; a receiver appends it
  // before inflating.
  compressed += std::string("\x00\x00\xff\xff", 4);  // as the browser does
  z_stream stream = {};
  // -15 selects raw deflate with a 32 KB window, with no zlib header or checksum.
  ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
  // Sixteen spare bytes let any extra output show up as a longer result instead of being cut off.
  std::string inflated(message.size() + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_in = uInt(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
  stream.avail_out = uInt(inflated.size());
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  inflated.resize(inflated.size() - stream.avail_out);
  inflateEnd(&stream);
  EXPECT_EQ(status, Z_OK);
  EXPECT_EQ(inflated, message);
}

TEST(ServeLiveTest, DeflateOffers) {
  struct Case {
    const char* header;
    bool taken;
  };
  const Case cases[] = {
      {"permessage-deflate", true},
      {"permessage-deflate; client_max_window_bits", true},
      {" permessage-deflate ;client_no_context_takeover", true},
      {"x-webkit-deflate-frame", false},
      {"", false},
      {"permessage-deflate; server_max_window_bits=10", false},
      {"permessage-deflate; server_max_window_bits=10, permessage-deflate",
       true},
      {"permessage-deflatex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(SERVELiveOffersDeflate(c.header), c.taken);
  }
}

// Browsers showing the same picture share one frame; each form and each
// starting picture is made once per frame.
TEST(ServeLiveTest, BrowsersShareEachFramesBytes) {
  SCR* canvas = SCRNew();
  ASSERT_NE(canvas, nullptr);
  SCRResize(canvas, kColumns, kRows);
  SERVEFrames frames;
  SERVEFramesInit(&frames, canvas);
  SERVELive live = {};
  SERVEFrameComposed(&frames);
  // Asking again for the same frame and starting picture returns the same shared object instead of
  // encoding again.
  const auto first = SERVELiveBytesFor(&live, &frames, 2, nullptr, false);
  EXPECT_EQ(SERVELiveBytesFor(&live, &frames, 2, nullptr, false), first);
  // Plain and deflated forms are separate objects, each encoded once, hence two encodings.
  const auto deflated = SERVELiveBytesFor(&live, &frames, 2, nullptr, true);
  EXPECT_NE(deflated, first);
  EXPECT_EQ(live.encodings, 2);
  EXPECT_EQ(first->target->frame, frames.frame);
  SCRPut(canvas, 3, 4, 'x');
  SERVEFrameComposed(&frames);
  // The starting picture is the previous frame's target, so this is a change message; a browser
  // starting with nothing gets another, whole one.
  const auto change =
      SERVELiveBytesFor(&live, &frames, 2, first->target, false);
  const auto anew = SERVELiveBytesFor(&live, &frames, 2, nullptr, false);
  EXPECT_NE(change, anew);
  EXPECT_EQ(live.encodings, 4);
  uint8_t opcode = 0;
  // The opcode byte is read by payloadOf but not checked here; the test reads the message inside
  // the frame.
  const std::string message = payloadOf(change->bytes, &opcode);
  EXPECT_EQ(uint8_t(message[0]), kSERVELiveChanges);
  // The number after the kind byte is the frame shown, the first 32-bit field of the header.
  EXPECT_EQ(read32(message, 1), uint32_t(SERVEFrameShown(&frames)));
  std::vector<char> cells = first->target->picture.cells;
  ASSERT_TRUE(decode(message, &cells));
  // SCRPut(canvas, 3, 4, 'x') lands at row 4, column 3, index 4 * 80 + 3.
  EXPECT_EQ(cells[4 * kColumns + 3], 'x');
  EXPECT_EQ(cells, change->target->picture.cells);
}

// ---- The reader -------------------------------------------------------------

// A masked client frame.
std::string clientFrame(uint8_t first, const std::string& payload,
                        uint64_t length) {
  std::string frame(1, char(first));
  if (length < 126) {
    // 0x80 is the mask bit, set on every client frame as the framing requires of clients.
    frame += char(0x80 | length);
  } else if (length <= 0xFFFF) {
    frame += char(0x80 | 126);
    frame += char(length >> 8);
    frame += char(length & 0xFF);
  } else {
    frame += char(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += char(length >> (8 * i) & 0xFF);
  }
  const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    // Each payload byte is XORed with the mask byte at its position mod 4; the reader must undo
    // this.
    frame += char(payload[i] ^ mask[i % 4]);
  }
  return frame;
}
std::string clientFrame(uint8_t first, const std::string& payload) {
  return clientFrame(first, payload, payload.size());
}

// A server frame as the reader's answers hold it.
std::string serverFrame(uint8_t opcode, const std::string& payload) {
  std::string frame;
  SERVELiveFrame(opcode, payload, &frame);
  return frame;
}
std::string closeFrame(uint16_t code) {
  return serverFrame(kSERVELiveClose,
                     std::string{char(code >> 8), char(code & 0xFF)});
}

TEST(ServeLiveTest, ReaderAnswersAndRefuses) {
  const uint8_t kFin = 0x80;
  const uint8_t kRsv1 = 0x40;
  struct Case {
    const char* what;
    std::string input;
    bool deflate;
    SERVELiveInput result;
    std::string answer;
  };
  // Second byte 0x02: a length of 2 with the mask bit clear, so the frame is unmasked.
  const std::string unmasked = std::string("\x81\x02hi", 4);
  const Case cases[] = {
      {"a ping is answered with its payload",
       clientFrame(kFin | kSERVELivePing, "hello"), false,
       SERVELiveInput::kMore, serverFrame(kSERVELivePong, "hello")},
      {"two pings at once",
       clientFrame(kFin | kSERVELivePing, "a") +
           clientFrame(kFin | kSERVELivePing, ""),
       false, SERVELiveInput::kMore,
       serverFrame(kSERVELivePong, "a") + serverFrame(kSERVELivePong, "")},
      {"data and pongs are dropped",
       clientFrame(kFin | 0x1, "text") +
           clientFrame(kFin | kSERVELiveBinary, std::string(4096, 'b')) +
           clientFrame(kFin | kSERVELivePong, "p"),
       false, SERVELiveInput::kMore, ""},
      {"a close is answered with its code",
       clientFrame(kFin | kSERVELiveClose, std::string("\x03\xe9", 2)), false,
       SERVELiveInput::kClosed, closeFrame(1001)},
      {"an empty close is answered normally",
       clientFrame(kFin | kSERVELiveClose, ""), false,
       SERVELiveInput::kClosed, closeFrame(kSERVELiveNormal)},
      {"a close of one byte", clientFrame(kFin | kSERVELiveClose, "x"),
       false, SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"an unmasked frame", unmasked, false, SERVELiveInput::kRefused,
       closeFrame(kSERVELiveProtocol)},
      {"data over 4 KB",
       clientFrame(kFin | kSERVELiveBinary, std::string(4097, 'b')), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveTooBig)},
      {"a 2 GB length", clientFrame(kFin | kSERVELiveBinary, "", 1ull << 31),
       false, SERVELiveInput::kRefused, closeFrame(kSERVELiveTooBig)},
      {"a ping over 125 bytes",
       clientFrame(kFin | kSERVELivePing, std::string(126, 'p')), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveTooBig)},
      {"a fragmented ping", clientFrame(kSERVELivePing, "p"), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"an unknown opcode", clientFrame(kFin | 0x3, ""), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"an unknown control opcode", clientFrame(kFin | 0xB, ""), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"RSV1 without deflate", clientFrame(kFin | kRsv1 | 0x1, "x"), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"RSV1 on data with deflate", clientFrame(kFin | kRsv1 | 0x1, "x"),
       true, SERVELiveInput::kMore, ""},
      {"RSV1 on a ping with deflate",
       clientFrame(kFin | kRsv1 | kSERVELivePing, "x"), true,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
      {"nothing after the refusal is read",
       unmasked + clientFrame(kFin | kSERVELivePing, "x"), false,
       SERVELiveInput::kRefused, closeFrame(kSERVELiveProtocol)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case runs twice: whole and one byte at a time, so the reader must keep its state
    // across calls at any split, even in the middle of a length or a mask.
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(bytewise ? "byte by byte" : "at once");
      SERVELiveReader reader;
      SERVELiveReaderInit(&reader, c.deflate);
      std::string answer;
      SERVELiveInput result = SERVELiveInput::kMore;
      if (bytewise) {
        for (char byte : c.input) {
          // Once the reader has stopped, the bytes left are not fed, matching the whole run, where
          // the reader itself must stop at the refusal.
          if (result != SERVELiveInput::kMore) break;
          result = SERVELiveRead(&reader, &byte, 1, &answer);
        }
      } else {
        result = SERVELiveRead(&reader, c.input.data(), c.input.size(),
                               &answer);
      }
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(answer, c.answer);
      // Once closing, nothing more is answered, not even a second close.
      if (result != SERVELiveInput::kMore) {
        const std::string ping = clientFrame(kFin | kSERVELivePing, "x");
        // The extra ping gets no pong, and the answer stays exactly the first close.
        EXPECT_EQ(SERVELiveRead(&reader, ping.data(), ping.size(), &answer),
                  SERVELiveInput::kRefused);
        // A second close, even with another code, adds nothing once one was sent.
        SERVELiveCloseOnce(&reader, kSERVELiveGoingAway, &answer);
        EXPECT_EQ(answer, c.answer);
      }
    }
  }
}

}  // namespace
