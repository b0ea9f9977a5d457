// serve telnet — one viewer's telnet session (RFC 854) through libtelnet,
// which reads every byte the viewer sends and answers the option
// negotiation: the server WILL ECHO and WILL SUPPRESS-GO-AHEAD (the
// client's character mode), asks DO NAWS (RFC 1073: the window size and its
// every change) and DO TERMINAL-TYPE (RFC 1091: the first name the client
// gives). Also the viewer's keys (serve_keys.h), the collecting of the
// synchronized-output probe's answers, and the escaping of terminal bytes
// as NVT data.
//
// What arrives is never kept beyond a small buffer: libtelnet's own
// subnegotiation buffer (it stops growing at 16 KB and reports the
// overflow), the probe's answers up to kSERVEMaxCollected bytes. A warning
// or error from libtelnet (an overlong or malformed subnegotiation), or a
// compressed stream the client tries to start (never offered), ends the
// session. No switches. Depends on libtelnet, serve_keys.h and
// serve_screen.h (which type names are acceptable).
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t
#include <string>

#include "frontends/serve/serve_keys.h"
#include "frontends/serve/serve_screen.h"

struct telnet_t;  // libtelnet's state

// ---- Window sizes ---------------------------------------------------------------

constexpr int32_t kSERVEDefaultColumns = 80;  // a window that gives no size
constexpr int32_t kSERVEDefaultRows = 24;
// Larger windows count as this large (the picture then sits left of or
// above their centre): the frame encoder keeps a move per cell of a size.
constexpr int32_t kSERVEMaxColumns = 320;
constexpr int32_t kSERVEMaxRows = 160;

// ---- Sessions ----------------------------------------------------------------------

constexpr size_t kSERVEMaxCollected = 256;  // probe answers kept at most

// What became of a request. libtelnet reports no refusal of a request
// (WONT to the server's DO): a refused request stays unanswered until the
// server gives up waiting (SERVETelnetGiveUp).
constexpr int32_t kSERVEUnanswered = 0;  // no answer yet
constexpr int32_t kSERVEAgreed = 1;      // WILL: the value will come
constexpr int32_t kSERVERefused = 2;     // given up on, or withdrawn (WONT
                                         // after WILL)

// Why a session must end.
constexpr int32_t kSERVEGoOn = 0;       // it need not
constexpr int32_t kSERVEEndKey = 1;     // a quit key, or the client's
                                        // Interrupt Process, Break, Abort or
                                        // End of File command
constexpr int32_t kSERVEEndMalformed = 2;  // malformed telnet: libtelnet's
                                           // warning or error, compression

// One viewer's telnet state.
struct SERVETelnet {
  telnet_t* telnet;      // libtelnet's parser and options (owned)
  std::string* output;   // where bytes for the viewer go, during a call
                         // (borrowed)
  TERMKeyReader keys;    // the viewer's keys, read for the quit keys
  SERVEViewKeys viewKeys;  // its view keys, until the caller takes them
  int32_t columns;       // the window's size from NAWS, clamped (0 in a
  int32_t rows;          // side: the default); both 0 while none came
  int32_t sizeAnswer;    // kSERVEUnanswered, kSERVEAgreed or kSERVERefused
  int32_t typeAnswer;    // likewise for the terminal type
  int32_t end;           // kSERVEGoOn or why the session must end
  bool negotiates;       // the client answered some negotiation
  bool sizeReceived;     // a NAWS subnegotiation came
  bool typeReceived;     // the terminal type came
  bool resized;          // a window size came since the caller cleared it
  bool collecting;       // data goes into collected, not to the keys
  std::string collected;  // data while collecting, at most
                          // kSERVEMaxCollected bytes
  char type[kSERVEMaxTypeLength + 1];  // the type the client named,
                                       // lower-cased, when acceptable;
                                       // else empty
};

// Starts a session: libtelnet's state and the four requests, appended to
// *output. False when libtelnet's state cannot be allocated.
bool SERVETelnetStart(SERVETelnet* session, std::string* output);

// Reads bytes from the viewer through libtelnet; answers go to *output.
// Afterwards a held Escape counts as the Escape key (what arrived at once
// is taken as typed at once).
void SERVETelnetReceive(SERVETelnet* session, const char* bytes, size_t count,
                        std::string* output);

// The client did not answer in time: unanswered requests count as refused.
void SERVETelnetGiveUp(SERVETelnet* session);

// Whether the window size and the terminal type are settled: received, or
// refused.
bool SERVETelnetSettled(const SERVETelnet& session);

// The window's size to draw for: NAWS's, the defaults for what is unknown.
void SERVETelnetWindow(const SERVETelnet& session, int32_t* columns,
                       int32_t* rows);

// Releases libtelnet's state. Safe on a session never started.
void SERVETelnetFree(SERVETelnet* session);

// ---- NVT data -------------------------------------------------------------------------

// Appends the bytes to *out as telnet data: IAC (255) doubled, a carriage
// return not followed by a line feed followed by NUL.
void SERVEEscapeData(const char* bytes, size_t count, std::string* out);
