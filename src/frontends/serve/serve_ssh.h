// serve ssh — the ssh adapter (RFC 4254) of a viewer's session, on
// libssh's server side without blocking: what the client asks becomes the
// session's events, and the session's terminal bytes go back as channel
// data. The caller's event loop watches the socket and calls in when it is
// ready.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t

#include "frontends/serve/serve_session.h"

struct ssh_bind_struct;  // libssh's server settings
struct ssh_key_struct;   // libssh's key

// Requests and authentications a client may have refused before it is
// closed (sshd's MaxAuthTries is 6).
constexpr int32_t kSERVESshMaxAuthTries = 6;
constexpr int32_t kSERVESshMaxRefusals = 16;

// Why an ssh session ends, beside the session's own reasons, as the log
// says it.
constexpr const char* kSERVESshEndNoTerminal = "no terminal asked for";
constexpr const char* kSERVESshEndAuth = "too many authentication attempts";
constexpr const char* kSERVESshEndRefusals = "too many refused requests";
constexpr const char* kSERVESshEndProtocol = "ssh protocol error";

// What the server offers every ssh client: its host key, and modern
// algorithms only (curve25519-sha256 key exchange, the ssh-ed25519 host
// key, the chacha20-poly1305 and AES-GCM ciphers, encrypt-then-MAC SHA-2
// MACs, no compression).
struct SERVESshHost {
  ssh_bind_struct* bind;  // libssh's settings, never listening (owned)
};

// Sets the host up with the key, which it takes (freed with the host).
// False when libssh refuses it.
bool SERVESshHostStart(SERVESshHost* host, ssh_key_struct* key);

// Releases the host. Safe on a host never started.
void SERVESshHostFree(SERVESshHost* host);

// One viewer's ssh state (serve_ssh.cpp's).
struct SERVESsh;

// What the caller must do after SERVESshReceive, beside the session's
// step.
enum class SERVESshNews : uint8_t {
  kNone,        // nothing more
  kNoTerminal,  // a shell or command without a terminal: the client was
                // told so on its error stream and the channel closes; end
                // the session (kSERVESshEndNoTerminal) without its goodbye
  kPeerClosed,  // the client ended its channel or its input
  kRefused,     // too many authentications or refused requests (reason
                // in *why): close it
  kFailed,      // the connection or the protocol failed: close it
};

// Starts the server's side of ssh on a connected socket, without blocking:
// the key exchange begins. Any user name may watch: authentication "none"
// is accepted, and passwords and keyboard-interactive with any answer;
// nothing else is. One "session" channel is served, with "pty-req" (the
// terminal's type and window, handed to the session at once when "shell"
// or "exec" follows), "shell" or "exec" of anything (the same show), and
// "window-change"; every other channel, request and forwarding is
// refused. The session waits for the window and type from the start
// (neither comes otherwise), so that its negotiation limit bounds the key
// exchange and authentication too; the session must stay where it is
// while the state lives. Returns the state, owning the descriptor from
// then on, or null when libssh fails (the descriptor then closed too).
SERVESsh* SERVESshStart(const SERVESshHost* host, int fd,
                        SERVESession* session);

// Handles what the socket has without waiting, a few packets at a time
// (*more: call again, more may wait): libssh reads and answers the
// protocol, the terminal's type and window and the viewer's keys go to the
// session's events, and bytes waiting in libssh go out as far as the
// socket takes them. *why is set with kRefused and kFailed.
SERVESshNews SERVESshReceive(SERVESsh* ssh, bool* more, const char** why);

// Whether the channel's shell or command runs: bytes may be written.
bool SERVESshRunning(const SERVESsh* ssh);

// Whether libssh holds bytes the socket has not taken yet: nothing more
// should be written before they go (SERVESshReceive sends them once the
// socket has room).
bool SERVESshBlocked(const SERVESsh* ssh);

// How many bytes the channel takes now: the client's window, 0 while
// nothing runs, once the channel is closed, or while libssh holds bytes
// back.
size_t SERVESshRoom(const SERVESsh* ssh);

// Writes the bytes to the channel, up to SERVESshRoom; what libssh cannot
// send at once it keeps (SERVESshBlocked). Returns the bytes taken, or -1
// when the connection failed.
long SERVESshWrite(SERVESsh* ssh, const char* bytes, size_t count);

// The show is over: exit status 0, end of data and the channel's close
// follow the bytes written (for a show that ran). Whether the client has a
// channel to close in answer (kPeerClosed tells when it did).
bool SERVESshFinish(SERVESsh* ssh);

// Ends the connection at once and releases everything, the descriptor
// included. Safe on null.
void SERVESshFree(SERVESsh* ssh);
