// serve ssh — libssh's server events to a viewer's session, and back.
#include "frontends/serve/serve_ssh.h"

#include <unistd.h>  // close

#include <cstring>  // strlen, memcpy
#include <new>      // nothrow

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

namespace {

constexpr const char* kKeyExchanges =
    "curve25519-sha256,curve25519-sha256@libssh.org";
constexpr const char* kHostKeyTypes = "ssh-ed25519";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,"
    "aes128-gcm@openssh.com";
// Used by no AEAD cipher above; libssh wants a list all the same.
constexpr const char* kMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com";
constexpr const char* kNoCompression = "none";
constexpr const char* kNeedsTerminal =
    "asciidemo-serve: this show needs a terminal: connect with ssh -t\n";
constexpr int kNoTerminalStatus = 1;  // the client's exit status then
constexpr int kShowStatus = 0;        // after the show
constexpr int32_t kPollsPerCall = 16;  // socket events handled in one
                                       // SERVESshReceive at most
constexpr int kCallbackRefuse = -1;   // a channel callback's "no"
constexpr int kCallbackAgree = 0;
constexpr int kMessageHandled = 0;    // a message callback's answers
constexpr int kMessageDefault = 1;    // libssh refuses it

}  // namespace

struct SERVESsh {
  ssh_session session = nullptr;  // libssh's (owned)
  ssh_event event = nullptr;      // the poll of its one socket (owned)
  ssh_channel channel = nullptr;  // the show's, once opened (libssh's)
  SERVESession* viewer = nullptr;  // where what comes goes (borrowed)
  ssh_server_callbacks_struct serverCallbacks = {};
  ssh_channel_callbacks_struct channelCallbacks = {};
  bool pty = false;                // a terminal was asked for ...
  char type[kSERVEMaxTypeLength + 1] = "";  // ... its type, when it fits
  bool typeFits = false;
  int32_t columns = 0;             // ... and its window
  int32_t rows = 0;
  bool running = false;            // the shell or command runs
  bool noTerminal = false;         // one was started without a terminal
  bool noTerminalTold = false;
  bool peerClosed = false;         // the client ended the channel or input
  bool peerClosedTold = false;
  int32_t authTries = 0;
  int32_t refusals = 0;
  const char* refusedWhy = nullptr;  // set once over a limit
};

namespace {

// ---- The channel's requests -------------------------------------------------------

// The terminal's type and window go to the session as soon as its show
// starts (before then the session has nothing to draw for).
void startShow(SERVESsh* ssh) {
  if (!ssh->pty) {
    ssh->noTerminal = true;
    return;
  }
  ssh->running = true;
  SERVESessionType(ssh->viewer, ssh->typeFits ? ssh->type : "");
  SERVESessionWindow(ssh->viewer, ssh->columns, ssh->rows);
  SERVESessionNegotiates(ssh->viewer);
}

int onPty(ssh_session, ssh_channel, const char* term, int width, int height,
          int, int, void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  if (ssh->pty || ssh->running || ssh->noTerminal) return kCallbackRefuse;
  ssh->pty = true;
  const size_t length = term != nullptr ? std::strlen(term) : 0;
  ssh->typeFits = length <= kSERVEMaxTypeLength;
  if (ssh->typeFits && length > 0) std::memcpy(ssh->type, term, length + 1);
  ssh->columns = width;
  ssh->rows = height;
  return kCallbackAgree;
}

int onShell(ssh_session, ssh_channel, void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  if (ssh->running || ssh->noTerminal) return kCallbackRefuse;
  startShow(ssh);
  return kCallbackAgree;
}

// Any command shows the same.
int onExec(ssh_session session, ssh_channel channel, const char*,
           void* data) {
  return onShell(session, channel, data);
}

int onWindowChange(ssh_session, ssh_channel, int width, int height, int, int,
                   void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  if (!ssh->pty) return kCallbackRefuse;
  ssh->columns = width;
  ssh->rows = height;
  if (ssh->running) SERVESessionWindow(ssh->viewer, width, height);
  return kCallbackAgree;
}

// The viewer's keys; what comes before its show starts is dropped.
int onData(ssh_session, ssh_channel, void* bytes, uint32_t count, int,
           void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  if (ssh->running) {
    SERVESessionData(ssh->viewer, static_cast<const char*>(bytes), count);
  }
  return int(count);
}

void onPeerEnd(ssh_session, ssh_channel, void* data) {
  static_cast<SERVESsh*>(data)->peerClosed = true;
}

// ---- The connection's requests ------------------------------------------------------

// The one session channel; a second is refused.
ssh_channel onSessionChannel(ssh_session session, void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  if (ssh->channel != nullptr) {
    ++ssh->refusals;
    return nullptr;
  }
  ssh_channel channel = ssh_channel_new(session);
  if (channel == nullptr) return nullptr;
  ssh_channel_callbacks_struct& callbacks = ssh->channelCallbacks;
  callbacks = {};
  callbacks.userdata = ssh;
  callbacks.channel_pty_request_function = onPty;
  callbacks.channel_shell_request_function = onShell;
  callbacks.channel_exec_request_function = onExec;
  callbacks.channel_pty_window_change_function = onWindowChange;
  callbacks.channel_data_function = onData;
  callbacks.channel_eof_function = onPeerEnd;
  callbacks.channel_close_function = onPeerEnd;
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(channel, &callbacks);
  ssh->channel = channel;
  return channel;
}

// An authentication: "none" and passwords pass, keyboard-interactive with
// no question and any answer; anything else is refused by libssh's
// default answer.
int onAuth(SERVESsh* ssh, ssh_message message) {
  if (++ssh->authTries > kSERVESshMaxAuthTries) {
    ssh->refusedWhy = kSERVESshEndAuth;  // closed, as sshd does, unanswered
    return kMessageHandled;
  }
  switch (ssh_message_subtype(message)) {
    case SSH_AUTH_METHOD_NONE:
    case SSH_AUTH_METHOD_PASSWORD:
      ssh_message_auth_reply_success(message, 0);
      return kMessageHandled;
    case SSH_AUTH_METHOD_INTERACTIVE:
      if (ssh_message_auth_kbdint_is_response(message) != 0) {
        ssh_message_auth_reply_success(message, 0);
      } else {
        ssh_message_auth_interactive_request(message, "", "", 0, nullptr,
                                             nullptr);
      }
      return kMessageHandled;
    default:
      return kMessageDefault;
  }
}

// What the callbacks above do not take: authentications, and requests
// refused by libssh's default answers (forwardings, agents, X11,
// subsystems, environment, other channels), each counted. An OpenSSH
// client's keep-alive is answered without counting.
int onMessage(ssh_session, ssh_message message, void* data) {
  SERVESsh* ssh = static_cast<SERVESsh*>(data);
  const int type = ssh_message_type(message);
  if (type == SSH_REQUEST_AUTH) return onAuth(ssh, message);
  if (type == SSH_REQUEST_SERVICE) return kMessageDefault;
  if (type == SSH_REQUEST_GLOBAL &&
      ssh_message_subtype(message) == SSH_GLOBAL_REQUEST_KEEPALIVE) {
    return kMessageDefault;
  }
  if (++ssh->refusals > kSERVESshMaxRefusals) {
    ssh->refusedWhy = kSERVESshEndRefusals;
  }
  return kMessageDefault;
}

// Sets one of the host's algorithm lists; false when libssh refuses it.
bool offer(ssh_bind bind, ssh_bind_options_e option, const char* list) {
  return ssh_bind_options_set(bind, option, list) == SSH_OK;
}

}  // namespace

// ---- The host -------------------------------------------------------------------------

bool SERVESshHostStart(SERVESshHost* host, ssh_key_struct* key) {
  host->bind = ssh_bind_new();
  if (host->bind == nullptr) return false;
  ssh_bind bind = host->bind;
  const bool noConfig = false;  // no system-wide libssh server settings
  return ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG,
                              &noConfig) == SSH_OK &&
         offer(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) &&
         offer(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeyTypes) &&
         offer(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, kCiphers) &&
         offer(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, kCiphers) &&
         offer(bind, SSH_BIND_OPTIONS_HMAC_C_S, kMacs) &&
         offer(bind, SSH_BIND_OPTIONS_HMAC_S_C, kMacs) &&
         ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) ==
             SSH_OK;
}

void SERVESshHostFree(SERVESshHost* host) {
  if (host->bind != nullptr) ssh_bind_free(host->bind);
  host->bind = nullptr;
}

// ---- Viewers ----------------------------------------------------------------------------

SERVESsh* SERVESshStart(const SERVESshHost* host, int fd,
                        SERVESession* session) {
  SERVESsh* ssh = new (std::nothrow) SERVESsh;
  ssh_session connection = ssh_new();
  if (ssh == nullptr || connection == nullptr) {
    delete ssh;
    ssh_free(connection);
    close(fd);
    return nullptr;
  }
  ssh->session = connection;
  ssh->viewer = session;
  if (ssh_bind_accept_fd(host->bind, connection, fd) != SSH_OK) {
    // The descriptor is libssh's once it holds it, and closed with it.
    if (ssh_get_fd(connection) != fd) close(fd);
    SERVESshFree(ssh);
    return nullptr;
  }
  ssh_set_blocking(connection, 0);
  ssh_options_set(connection, SSH_OPTIONS_COMPRESSION_C_S, kNoCompression);
  ssh_options_set(connection, SSH_OPTIONS_COMPRESSION_S_C, kNoCompression);
  ssh_set_auth_methods(connection, SSH_AUTH_METHOD_NONE |
                                       SSH_AUTH_METHOD_PASSWORD |
                                       SSH_AUTH_METHOD_INTERACTIVE);
  ssh_server_callbacks_struct& callbacks = ssh->serverCallbacks;
  callbacks.userdata = ssh;
  callbacks.channel_open_request_session_function = onSessionChannel;
  ssh_callbacks_init(&callbacks);
  ssh_set_server_callbacks(connection, &callbacks);
  ssh_set_message_callback(connection, onMessage, ssh);
  // Sends the banner and goes on as the client's packets come.
  ssh->event = ssh_event_new();
  if (ssh_handle_key_exchange(connection) == SSH_ERROR ||
      ssh->event == nullptr ||
      ssh_event_add_session(ssh->event, connection) != SSH_OK) {
    SERVESshFree(ssh);
    return nullptr;
  }
  SERVESessionAnswer(session, SERVERequest::kWindow, SERVEAnswer::kAgreed);
  SERVESessionAnswer(session, SERVERequest::kType, SERVEAnswer::kAgreed);
  return ssh;
}

SERVESshNews SERVESshReceive(SERVESsh* ssh, bool* more, const char** why) {
  // Each poll reads one buffer at most: polled until the socket has
  // nothing (SSH_AGAIN), since the caller's loop is told of new data only.
  *more = true;
  for (int32_t turn = 0; turn < kPollsPerCall && *more; ++turn) {
    *more = ssh_event_dopoll(ssh->event, 0) == SSH_OK &&
            ssh->refusedWhy == nullptr;
  }
  if (ssh->refusedWhy != nullptr) {
    *why = ssh->refusedWhy;
    return SERVESshNews::kRefused;
  }
  if (ssh_is_connected(ssh->session) == 0) {
    *why = kSERVESshEndProtocol;
    return ssh->peerClosed || ssh_get_error_code(ssh->session) == SSH_NO_ERROR
               ? SERVESshNews::kPeerClosed
               : SERVESshNews::kFailed;
  }
  if (ssh->noTerminal && !ssh->noTerminalTold) {
    ssh->noTerminalTold = true;
    ssh_channel_write_stderr(ssh->channel, kNeedsTerminal,
                             uint32_t(std::strlen(kNeedsTerminal)));
    ssh_channel_request_send_exit_status(ssh->channel, kNoTerminalStatus);
    ssh_channel_send_eof(ssh->channel);
    ssh_channel_close(ssh->channel);
    return SERVESshNews::kNoTerminal;
  }
  if (ssh->peerClosed && !ssh->peerClosedTold) {
    ssh->peerClosedTold = true;
    return SERVESshNews::kPeerClosed;
  }
  return SERVESshNews::kNone;
}

bool SERVESshRunning(const SERVESsh* ssh) {
  return ssh->running;
}

bool SERVESshBlocked(const SERVESsh* ssh) {
  return (ssh_get_status(ssh->session) & SSH_WRITE_PENDING) != 0;
}

size_t SERVESshRoom(const SERVESsh* ssh) {
  if (!ssh->running || ssh_channel_is_closed(ssh->channel) != 0 ||
      SERVESshBlocked(ssh)) {
    return 0;
  }
  return ssh_channel_window_size(ssh->channel);
}

long SERVESshWrite(SERVESsh* ssh, const char* bytes, size_t count) {
  const size_t room = SERVESshRoom(ssh);
  if (count > room) count = room;
  if (count == 0) return 0;
  const int wrote = ssh_channel_write(ssh->channel, bytes, uint32_t(count));
  return wrote == SSH_ERROR ? -1 : long(wrote);
}

bool SERVESshFinish(SERVESsh* ssh) {
  if (ssh->channel == nullptr) return false;
  if (ssh->running) {
    ssh_channel_request_send_exit_status(ssh->channel, kShowStatus);
  }
  if (!ssh->noTerminal) {
    ssh_channel_send_eof(ssh->channel);
    ssh_channel_close(ssh->channel);
  }
  return !ssh->peerClosed;
}

void SERVESshFree(SERVESsh* ssh) {
  if (ssh == nullptr) return;
  if (ssh->event != nullptr) {
    ssh_event_remove_session(ssh->event, ssh->session);
    ssh_event_free(ssh->event);
  }
  if (ssh->session != nullptr) {
    ssh_disconnect(ssh->session);
    ssh_free(ssh->session);
  }
  delete ssh;
}
