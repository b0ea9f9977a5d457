// Fuzz target: what a viewer sends asciidemo-serve, through one telnet
// adapter into its session. The first input byte picks whether the session
// collects probe answers (probing) and the size of the pieces the rest arrives in; the rest is the
// viewer's byte stream. Checks the session's contract: the window, the
// answers and the terminal type stay in range; a session that must end stays
// ended for the same reason; what is collected stays bounded; the server
// never answers more than a small multiple of what it read; and the same
// stream read whole or in pieces leaves the same state and the same answers
// (unless a quit ended either). Also checks that the NVT escaping of the stream reads back
// as the stream.
#include <cctype>   // isupper
#include <cstddef>
#include <cstdint>
#include <cstring>  // strlen
#include <string>

#include "frontends/serve/serve_session.h"
#include "frontends/serve/serve_telnet.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxInput = 1 << 14;  // longer streams only cost time
constexpr uint8_t kCollectBit = 0x01;  // of the first byte: collect answers
constexpr uint8_t kPieceShift = 1;     // the rest of it: the piece size
constexpr size_t kPieceSizes = 8;      // pieces of 1 .. 8 bytes
// The server answers one negotiation (three bytes) with at most a refusal
// and a terminal-type request (nine bytes); a bound of three times what was
// read leaves room for that without allowing an amplifier.
constexpr size_t kMostAnswerPerByte = 3;
constexpr unsigned char kIAC = 255;
constexpr char kReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';

// A session's state, everything the telnet adapter sets in it.
struct Outcome {
  std::string answers;  // every byte the adapter wrote back
  int32_t columns;
  int32_t rows;
  SERVEAnswer windowAnswer;
  SERVEAnswer typeAnswer;
  std::string quit;  // why the input ends the session ("": it does not)
  bool negotiates;
  bool windowReceived;
  bool typeReceived;
  std::string collected;
  std::string type;
};

// Why the input ends the session ("": it does not).
std::string QuitOf(const SERVESession& session) {
  return session.quit != nullptr ? session.quit : "";
}

// Checks the ranges after every read.
void CheckSession(const SERVESession& session, const std::string& quitBefore) {
  fuzz::Require(session.windowColumns >= 0 &&
                    session.windowColumns <= kSERVEMaxColumns,
                "columns in range");
  fuzz::Require(session.windowRows >= 0 && session.windowRows <= kSERVEMaxRows,
                "rows in range");
  int32_t columns = 0;
  int32_t rows = 0;
  SERVESessionWindowSize(session, &columns, &rows);
  fuzz::Require(columns >= 1 && columns <= kSERVEMaxColumns && rows >= 1 &&
                    rows <= kSERVEMaxRows,
                "window to draw for in range");
  for (SERVEAnswer answer : {session.windowAnswer, session.typeAnswer}) {
    fuzz::Require(answer == SERVEAnswer::kUnanswered ||
                      answer == SERVEAnswer::kAgreed ||
                      answer == SERVEAnswer::kRefused,
                  "answer is one of three");
  }
  const std::string quit = QuitOf(session);
  fuzz::Require(quit.empty() || quit == kSERVEEndKey ||
                    quit == "malformed telnet",
                "quit is one of three");
  fuzz::Require(quitBefore.empty() || quit == quitBefore,
                "an ended session stays ended for the same reason");
  fuzz::Require(session.collected.size() <= kSERVEMaxCollected,
                "collected bounded");
  fuzz::Require(session.phase == SERVEPhase::kProbing ||
                    session.collected.empty(),
                "nothing collected while not probing");
  const size_t typeLength = std::strlen(session.type);
  fuzz::Require(typeLength <= kSERVEMaxTypeLength, "type length");
  fuzz::Require(typeLength == 0 || SERVETypeAcceptable(session.type),
                "type acceptable");
  for (size_t i = 0; i < typeLength; ++i) {
    fuzz::Require(!std::isupper(static_cast<unsigned char>(session.type[i])),
                  "type lower-cased");
  }
}

// Runs the stream through a new session in pieces of the given size.
Outcome Run(const char* bytes, size_t count, bool collecting,
            size_t pieceSize) {
  const SERVESessionTimes times = {1, 1, 1, 1, 1};  // never looked at
  SERVESession session;
  SERVESessionStart(&session, &times, 0);
  if (collecting) session.phase = SERVEPhase::kProbing;
  std::string opening;
  SERVETelnet telnet;
  fuzz::Require(SERVETelnetStart(&telnet, &opening), "adapter starts");
  Outcome outcome;
  for (size_t at = 0; at < count; at += pieceSize) {
    const size_t piece = count - at < pieceSize ? count - at : pieceSize;
    const std::string quitBefore = QuitOf(session);
    SERVETelnetReceive(&telnet, bytes + at, piece, &session, &outcome.answers);
    fuzz::Require(
        outcome.answers.size() <= kMostAnswerPerByte * (at + piece),
        "answers bounded by what was read");
    CheckSession(session, quitBefore);
  }
  outcome.columns = session.windowColumns;
  outcome.rows = session.windowRows;
  outcome.windowAnswer = session.windowAnswer;
  outcome.typeAnswer = session.typeAnswer;
  outcome.quit = QuitOf(session);
  outcome.negotiates = session.negotiates;
  outcome.windowReceived = session.windowReceived;
  outcome.typeReceived = session.typeReceived;
  outcome.collected = session.collected;
  outcome.type = session.type;
  SERVETelnetFree(&telnet);
  SERVETelnetFree(&telnet);
  return outcome;
}

// Reads NVT data back: a doubled IAC is one, a NUL after a carriage return
// is dropped. Requires the escaping's own form: every IAC doubled, every
// carriage return followed by a line feed or a NUL.
std::string Unescape(const std::string& escaped) {
  std::string bytes;
  for (size_t i = 0; i < escaped.size(); ++i) {
    bytes.push_back(escaped[i]);
    const bool iac = static_cast<unsigned char>(escaped[i]) == kIAC;
    if (!iac && escaped[i] != kReturn) continue;
    fuzz::Require(i + 1 < escaped.size(), "IAC or carriage return at the end");
    const char next = escaped[i + 1];
    if (iac) {
      fuzz::Require(static_cast<unsigned char>(next) == kIAC, "IAC doubled");
      ++i;
    } else if (next == kNul) {
      ++i;
    } else {
      fuzz::Require(next == kLineFeed, "a carriage return followed by NUL");
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const bool collecting = (data[0] & kCollectBit) != 0;
  const size_t pieceSize = (data[0] >> kPieceShift) % kPieceSizes + 1;
  const char* stream = reinterpret_cast<const char*>(data + 1);
  const size_t count = size - 1;

  const Outcome whole = Run(stream, count, collecting, count + 1);
  const Outcome pieces = Run(stream, count, collecting, pieceSize);
  if (whole.quit.empty() && pieces.quit.empty()) {
    fuzz::Require(whole.answers == pieces.answers, "same answers");
    fuzz::Require(whole.columns == pieces.columns &&
                      whole.rows == pieces.rows,
                  "same window");
    fuzz::Require(whole.windowAnswer == pieces.windowAnswer &&
                      whole.typeAnswer == pieces.typeAnswer &&
                      whole.negotiates == pieces.negotiates &&
                      whole.windowReceived == pieces.windowReceived &&
                      whole.typeReceived == pieces.typeReceived,
                  "same negotiation");
    fuzz::Require(whole.type == pieces.type, "same type");
    fuzz::Require(whole.collected == pieces.collected, "same collected");
  }

  std::string escaped;
  SERVEEscapeData(stream, count, &escaped);
  fuzz::Require(Unescape(escaped) == std::string(stream, count),
                "escaped data reads back");
  return 0;
}
