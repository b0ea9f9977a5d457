// serve live — the live show in a browser: the page, the font sheet as the
// page reads it, each frame's cell changes as one WebSocket message shared
// by every browser viewer, and a small reader of what a browser sends.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t, uint8_t, uint16_t, uint64_t
#include <memory>
#include <string>
#include <string_view>

#include "frontends/serve/serve_frames.h"
#include "img/img.h"

// The page's paths.
constexpr const char* kSERVELivePagePath = "/";
constexpr const char* kSERVELiveFontPath = "/font";
constexpr const char* kSERVELiveSocketPath = "/live";

// The page (HTML with its style and script), served at kSERVELivePagePath.
extern const char kSERVELivePage[];

// The font sheet as the page reads it (kSERVELiveFontPath): its width and
// height as 32-bit little-endian numbers, then each pixel, row by row, as
// the three bytes red, green, blue. Empty for a sheet without pixels.
std::string SERVELiveSheet(const IMG* sheet);

// ---- Messages ---------------------------------------------------------------

// A message's kind, its first byte.
constexpr uint8_t kSERVELiveWhole = 0;    // every cell
constexpr uint8_t kSERVELiveChanges = 1;  // the cells changed since the
                                          // frame the viewer shows
constexpr size_t kSERVELiveHeaderBytes = 9;  // kind, frame, watching

// The operations over the cells, row-major from the first, each a byte
// whose low bits count the cells less one, and what follows it.
constexpr uint8_t kSERVELiveSkip = 0x00;     // 1 .. 128 cells as they are
constexpr uint8_t kSERVELiveLiteral = 0x80;  // 1 .. 64 cells, a byte each
constexpr uint8_t kSERVELiveRepeat = 0xC0;   // 1 .. 64 cells, one byte
constexpr int32_t kSERVELiveSkipMost = 128;
constexpr int32_t kSERVELiveRunMost = 64;

// The message taking a page's cells from the picture from (null: none, so
// the whole picture) to the picture to (of the same size): the kind, the
// frame number and the viewers watching (32-bit little-endian each, the
// frame's low bits), then the operations: row by row the changed cells
// (those the same in both skipped) or the whole row, whichever is shorter;
// the cells after the last change are left out. The whole picture instead
// (kSERVELiveWhole) when that is no longer.
void SERVELiveEncode(const TTYPicture* from, const TTYPicture& to,
                     int64_t frame, int32_t watching, std::string* message);

// ---- WebSocket frames -------------------------------------------------------

constexpr uint8_t kSERVELiveBinary = 0x2;  // opcodes
constexpr uint8_t kSERVELiveClose = 0x8;
constexpr uint8_t kSERVELivePing = 0x9;
constexpr uint8_t kSERVELivePong = 0xA;

constexpr uint16_t kSERVELiveNormal = 1000;    // close codes
constexpr uint16_t kSERVELiveGoingAway = 1001;
constexpr uint16_t kSERVELiveProtocol = 1002;
constexpr uint16_t kSERVELiveTooBig = 1009;

// The bounds on a browser's frames: longer ones are closed with
// kSERVELiveTooBig.
constexpr uint64_t kSERVELiveControlMost = 125;  // close, ping, pong
constexpr uint64_t kSERVELiveDataMost = 4096;    // anything else

// Appends one whole unmasked frame (FIN set) of the opcode and payload.
void SERVELiveFrame(uint8_t opcode, const std::string& payload,
                    std::string* out);

// permessage-deflate: the server compresses each message on its own (no
// context kept between messages, so one compressed message suits every
// browser whatever it received before), with a window of 32 KB.
constexpr const char* kSERVELiveDeflateAnswer =
    "permessage-deflate; server_no_context_takeover";

// Whether a Sec-WebSocket-Extensions header offers permessage-deflate in
// a form kSERVELiveDeflateAnswer accepts (an offer that bounds the
// server's window is passed over).
bool SERVELiveOffersDeflate(std::string_view extensions);

// Appends one whole unmasked binary frame of the payload compressed
// (raw deflate, its final empty block's marker left out, RSV1 set); false,
// nothing appended, when zlib fails.
bool SERVELiveDeflatedFrame(const std::string& payload, std::string* out);

// ---- The browser viewers' frames --------------------------------------------

// Every browser viewer is one group: the canvas's picture is taken once
// per frame and the message from a picture to it made once, its WebSocket
// frame shared by every viewer that shows that picture (the previous
// frame's, or for one that skipped frames the one it last received fully;
// none for a new viewer: the whole picture), as serve_frames.h does for
// terminals.
struct SERVELive {
  std::shared_ptr<const SERVEShot> shot;  // the current frame's; null
                                          // before the first
  struct Made {
    std::shared_ptr<const SERVEShot> from;  // held, as in SERVEGroup
    bool deflated;
    std::shared_ptr<const SERVEBytes> bytes;
  };
  std::deque<Made> made;  // frames made for this shot, by the shot they
                          // start from and compressed or not
  int64_t encodings;  // messages made so far (a count, for tests)
};

// The WebSocket frame that takes a browser showing from (null: nothing) to
// the canvas's current frame (frames->frame, numbered as SERVEFrameShown
// numbers it), with the viewers watching then, compressed when deflated
// (plain should zlib fail); made once per frame, starting shot and form.
// The reference holds until the next frame's are made.
const std::shared_ptr<const SERVEBytes>& SERVELiveBytesFor(
    SERVELive* live, const SERVEFrames* frames, int32_t watching,
    const std::shared_ptr<const SERVEShot>& from, bool deflated);

// ---- What a browser sends ---------------------------------------------------

// What the reader made of a browser's bytes.
enum class SERVELiveInput : uint8_t {
  kMore,       // nothing to do but reading on (a pong may wait)
  kRefused,    // it broke the protocol or a bound: a close frame waits
  kClosed,     // it sent a close: the answering close waits
};

// A browser's frames as they come, in pieces of any size. Beast reads the
// request and answers the upgrade, but its stream writes each message for
// one socket: the server's frames are made once and sent to many by the
// server's own sender, so what the browser sends after the handshake is
// read here instead: masking required, lengths bounded, pings answered,
// data read and dropped, a close answered.
struct SERVELiveReader {
  uint8_t header[14];     // a frame's header so far
  size_t headerHave;
  uint64_t left;          // payload bytes still to come
  size_t maskAt;          // payload bytes read so far, for the mask
  std::string control;    // a control frame's payload, unmasked
  bool inPayload;
  bool deflate;           // permessage-deflate agreed: RSV1 allowed on
                          // data frames
  bool closeQueued;       // a close frame is on its way to it ...
  uint16_t code;          // ... with this code
};

// Starts a reader, for a browser that agreed to permessage-deflate or not.
void SERVELiveReaderInit(SERVELiveReader* reader, bool deflate);

// Reads count bytes; the frames to send in answer (a pong, a close) are
// appended to *out. Once not kMore, further bytes are not looked at.
SERVELiveInput SERVELiveRead(SERVELiveReader* reader, const char* bytes,
                             size_t count, std::string* out);

// Appends a close frame with the code unless one is on its way already.
void SERVELiveCloseOnce(SERVELiveReader* reader, uint16_t code,
                        std::string* out);
