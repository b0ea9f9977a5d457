// serve telnet — libtelnet's events to a viewer's session, and back.
#include "frontends/serve/serve_telnet.h"

#include <cstddef>  // size_t: libtelnet.h uses it without its header

#include <libtelnet.h>

#include "util/util.h"

namespace {

constexpr unsigned char kIAC = 255;
constexpr char kReturn = '\r';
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

// A NAWS value: two bytes, high first.
int32_t nawsValue(const unsigned char* bytes) {
  return (int32_t{bytes[0]} << kByteShift) | int32_t{bytes[1]};
}

// A NAWS subnegotiation: exactly four bytes; anything else is ignored.
void takeWindow(SERVESession* session, const telnet_event_t* event) {
  if (event->sub.size != kNawsBytes) return;
  const unsigned char* value =
      reinterpret_cast<const unsigned char*>(event->sub.buffer);
  SERVESessionWindow(session, nawsValue(value), nawsValue(value + 2));
}

// A command that ends a session like a key: Interrupt Process, Break,
// Abort, End of File.
bool endingCommand(unsigned char command) {
  return command == TELNET_IP || command == TELNET_BREAK ||
         command == TELNET_ABORT || command == TELNET_EOF;
}

// An answer to one of the session's requests, or to another option.
void takeAnswer(telnet_t* telnet, SERVESession* session,
                const telnet_event_t* event) {
  const SERVEAnswer answer = event->type == TELNET_EV_WILL
                                 ? SERVEAnswer::kAgreed
                                 : SERVEAnswer::kRefused;
  if (event->neg.telopt == TELNET_TELOPT_NAWS) {
    SERVESessionAnswer(session, SERVERequest::kWindow, answer);
  } else if (event->neg.telopt == TELNET_TELOPT_TTYPE) {
    SERVESessionAnswer(session, SERVERequest::kType, answer);
    if (answer == SERVEAnswer::kAgreed) telnet_ttype_send(telnet);
  } else {
    SERVESessionNegotiates(session);
  }
}

// libtelnet's events for one viewer.
void onEvent(telnet_t* telnet, telnet_event_t* event, void* user) {
  SERVETelnet* state = static_cast<SERVETelnet*>(user);
  if (event->type == TELNET_EV_SEND) {
    state->output->append(event->data.buffer, event->data.size);
    return;
  }
  SERVESession* session = state->session;
  if (session->quit != nullptr) return;
  switch (event->type) {
    case TELNET_EV_DATA:
      SERVESessionData(session, event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
      takeAnswer(telnet, session, event);
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      SERVESessionNegotiates(session);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS) takeWindow(session, event);
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS) {
        SERVESessionType(session, event->ttype.name);
      }
      break;
    case TELNET_EV_IAC:
      if (endingCommand(event->iac.cmd)) {
        SERVESessionQuit(session, kSERVEEndKey);
      }
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      SERVESessionQuit(session, kSERVEEndMalformed);
      break;
    case TELNET_EV_COMPRESS:
      if (event->compress.state != 0) {
        SERVESessionQuit(session, kSERVEEndMalformed);
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool SERVETelnetStart(SERVETelnet* telnet, std::string* output) {
  *telnet = SERVETelnet{};
  telnet->telnet = telnet_init(kOptions, onEvent, 0, telnet);
  if (telnet->telnet == nullptr) return false;
  telnet->output = output;
  telnet_negotiate(telnet->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet->telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet->output = nullptr;
  return true;
}

void SERVETelnetReceive(SERVETelnet* telnet, const char* bytes, size_t count,
                        SERVESession* session, std::string* output) {
  telnet->output = output;
  telnet->session = session;
  telnet_recv(telnet->telnet, bytes, count);
  telnet->output = nullptr;
  telnet->session = nullptr;
}

void SERVETelnetFree(SERVETelnet* telnet) {
  if (telnet->telnet != nullptr) telnet_free(telnet->telnet);
  telnet->telnet = nullptr;
}

// ---- NVT data -------------------------------------------------------------------------

// Runs without IAC or a carriage return go in whole.
void SERVEEscapeData(const char* bytes, size_t count, std::string* out) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool iac = static_cast<unsigned char>(bytes[i]) == kIAC;
    const bool bareReturn =
        bytes[i] == kReturn && (i + 1 == count || bytes[i + 1] != kSTRLineFeed);
    if (!iac && !bareReturn) continue;
    out->append(bytes + start, i + 1 - start);
    out->push_back(iac ? static_cast<char>(kIAC) : kNul);
    start = i + 1;
  }
  out->append(bytes + start, count - start);
}
