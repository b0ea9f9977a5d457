// serve telnet — one viewer's telnet session through libtelnet (see
// serve_telnet.h). No switches. Depends on libtelnet, the viewers' keys and
// the terminal types' check.
#include "frontends/serve/serve_telnet.h"

#include <cstddef>  // size_t: libtelnet.h uses it without its header
#include <cctype>   // tolower
#include <cstring>  // strlen

#include <libtelnet.h>

namespace {

constexpr unsigned char kIAC = 255;
constexpr char kReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
constexpr size_t kNawsBytes = 4;   // width and height, two bytes each
constexpr int32_t kByteShift = 8;  // the high byte of a NAWS value

// The options the server takes part in: what it offers (us) and what it
// accepts from the client (him), for libtelnet's answers.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// A window side from NAWS: 0 stays 0 (unknown), more is clamped.
int32_t side(unsigned char high, unsigned char low, int32_t most) {
  const int32_t value = (int32_t{high} << kByteShift) | int32_t{low};
  return value < most ? value : most;
}

// A NAWS subnegotiation: exactly four bytes; anything else is ignored.
void takeWindow(SERVETelnet* session, const telnet_event_t* event) {
  if (event->sub.size != kNawsBytes) return;
  const unsigned char* value =
      reinterpret_cast<const unsigned char*>(event->sub.buffer);
  session->columns = side(value[0], value[1], kSERVEMaxColumns);
  session->rows = side(value[2], value[3], kSERVEMaxRows);
  session->sizeReceived = true;
  session->resized = true;
}

// The first terminal type named: kept, lower-cased (types are
// case-insensitive; clients send them in capitals too), when acceptable.
void takeType(SERVETelnet* session, const telnet_event_t* event) {
  if (event->ttype.cmd != TELNET_TTYPE_IS || session->typeReceived) return;
  session->typeReceived = true;
  const char* name = event->ttype.name;
  if (!SERVETypeAcceptable(name)) return;
  const size_t length = std::strlen(name);
  for (size_t i = 0; i <= length; ++i) {
    session->type[i] = static_cast<char>(std::tolower(name[i]));
  }
}

// A command that ends a session like a key: Interrupt Process, Break,
// Abort, End of File.
bool endingCommand(unsigned char command) {
  return command == TELNET_IP || command == TELNET_BREAK ||
         command == TELNET_ABORT || command == TELNET_EOF;
}

// libtelnet's events for one session.
void onEvent(telnet_t* telnet, telnet_event_t* event, void* user) {
  SERVETelnet* session = static_cast<SERVETelnet*>(user);
  if (event->type == TELNET_EV_SEND) {
    session->output->append(event->data.buffer, event->data.size);
    return;
  }
  if (session->end != kSERVEGoOn) return;
  switch (event->type) {
    case TELNET_EV_DATA:
      if (session->collecting) {
        const size_t room = kSERVEMaxCollected - session->collected.size();
        session->collected.append(event->data.buffer,
                                  event->data.size < room ? event->data.size
                                                          : room);
      } else if (SERVEKeysFeed(&session->keys, event->data.buffer,
                               event->data.size, &session->viewKeys)) {
        session->end = kSERVEEndKey;
      }
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT: {
      session->negotiates = true;
      const int32_t answer =
          event->type == TELNET_EV_WILL ? kSERVEAgreed : kSERVERefused;
      if (event->neg.telopt == TELNET_TELOPT_NAWS) {
        session->sizeAnswer = answer;
      } else if (event->neg.telopt == TELNET_TELOPT_TTYPE) {
        session->typeAnswer = answer;
        if (answer == kSERVEAgreed) telnet_ttype_send(telnet);
      }
      break;
    }
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      session->negotiates = true;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS) takeWindow(session, event);
      break;
    case TELNET_EV_TTYPE:
      takeType(session, event);
      break;
    case TELNET_EV_IAC:
      if (endingCommand(event->iac.cmd)) session->end = kSERVEEndKey;
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      session->end = kSERVEEndMalformed;
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) session->end = kSERVEEndMalformed;
      break;
    default:
      break;
  }
}

}  // namespace

// ---- Sessions ----------------------------------------------------------------------

// libtelnet's state, then WILL ECHO, WILL SGA, DO NAWS, DO TTYPE.
bool SERVETelnetStart(SERVETelnet* session, std::string* output) {
  *session = SERVETelnet{};
  session->keys = kTERMKeyReaderStart;
  session->telnet = telnet_init(kOptions, onEvent, 0, session);
  if (session->telnet == nullptr) return false;
  session->output = output;
  telnet_negotiate(session->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(session->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(session->telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(session->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
  session->output = nullptr;
  return true;
}

// libtelnet reads; a held Escape then acts.
void SERVETelnetReceive(SERVETelnet* session, const char* bytes, size_t count,
                        std::string* output) {
  session->output = output;
  telnet_recv(session->telnet, bytes, count);
  session->output = nullptr;
  if (session->end == kSERVEGoOn && !session->collecting &&
      SERVEKeysIdle(&session->keys)) {
    session->end = kSERVEEndKey;
  }
}

// Unanswered becomes refused.
void SERVETelnetGiveUp(SERVETelnet* session) {
  if (session->sizeAnswer == kSERVEUnanswered) {
    session->sizeAnswer = kSERVERefused;
  }
  if (session->typeAnswer == kSERVEUnanswered) {
    session->typeAnswer = kSERVERefused;
  }
}

// Each: received, or refused.
bool SERVETelnetSettled(const SERVETelnet& session) {
  const bool size =
      session.sizeReceived || session.sizeAnswer == kSERVERefused;
  const bool type =
      session.typeReceived || session.typeAnswer == kSERVERefused;
  return size && type;
}

// NAWS's sides, 0 (unknown) replaced by the default.
void SERVETelnetWindow(const SERVETelnet& session, int32_t* columns,
                       int32_t* rows) {
  *columns = session.columns > 0 ? session.columns : kSERVEDefaultColumns;
  *rows = session.rows > 0 ? session.rows : kSERVEDefaultRows;
}

// telnet_free, once.
void SERVETelnetFree(SERVETelnet* session) {
  if (session->telnet != nullptr) telnet_free(session->telnet);
  session->telnet = nullptr;
}

// ---- NVT data -------------------------------------------------------------------------

// Runs without IAC or a carriage return go in whole.
void SERVEEscapeData(const char* bytes, size_t count, std::string* out) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool iac = static_cast<unsigned char>(bytes[i]) == kIAC;
    const bool bareReturn =
        bytes[i] == kReturn && (i + 1 == count || bytes[i + 1] != kLineFeed);
    if (!iac && !bareReturn) continue;
    out->append(bytes + start, i + 1 - start);
    out->push_back(iac ? static_cast<char>(kIAC) : kNul);
    start = i + 1;
  }
  out->append(bytes + start, count - start);
}
