// serve telnet — the telnet adapter (RFC 854) of a viewer's session,
// through libtelnet: what the client sends becomes the session's events,
// and the session's terminal bytes go back as NVT data.
#pragma once

#include <cstddef>  // size_t
#include <string>

#include "frontends/serve/serve_session.h"

struct telnet_t;  // libtelnet's state

// Why a malformed stream ends a session, as the log says it.
constexpr const char* kSERVEEndMalformed = "malformed telnet";

// The server WILL ECHO and WILL SUPPRESS-GO-AHEAD (the client's character
// mode), asks DO NAWS (RFC 1073: the window size and its every change) and
// DO TERMINAL-TYPE (RFC 1091: the first name the client gives). What
// arrives is never kept beyond libtelnet's own subnegotiation buffer (it
// stops growing at 16 KB and reports the overflow). A warning or error
// from libtelnet (an overlong or malformed subnegotiation), or a
// compressed stream the client tries to start (never offered), ends the
// session.
//
// One viewer's telnet state.
struct SERVETelnet {
  telnet_t* telnet;       // libtelnet's parser and options (owned)
  std::string* output;    // where protocol bytes go, during a call
                          // (borrowed)
  SERVESession* session;  // where what came goes, during a call (borrowed)
};

// Starts libtelnet's state and appends the four requests to *output. False
// when libtelnet's state cannot be allocated.
bool SERVETelnetStart(SERVETelnet* telnet, std::string* output);

// Reads bytes from the viewer through libtelnet: the data, window sizes,
// terminal type and answers to *session's events, the protocol's own
// answers to *output. A quit command (Interrupt Process, Break, Abort, End
// of File) is a quit key to the session; nothing more is handed on once
// the session must end.
void SERVETelnetReceive(SERVETelnet* telnet, const char* bytes, size_t count,
                        SERVESession* session, std::string* output);

// Releases libtelnet's state. Safe on a state never started.
void SERVETelnetFree(SERVETelnet* telnet);

// Appends the bytes to *out as telnet data: IAC (255) doubled, a carriage
// return not followed by a line feed followed by NUL.
void SERVEEscapeData(const char* bytes, size_t count, std::string* out);
