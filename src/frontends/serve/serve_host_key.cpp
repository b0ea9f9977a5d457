// serve host key — the Ed25519 host key's file, made or read.
#include "frontends/serve/serve_host_key.h"

#include <fcntl.h>     // open, O_EXCL, O_NOFOLLOW
#include <sys/stat.h>  // mkdir, stat
#include <unistd.h>    // write, close

#include <cerrno>
#include <cstdlib>  // getenv
#include <cstring>  // strerror, strlen

#include <libssh/libssh.h>

#include "frontends/cli/cli.h"
#include "frontends/serve/serve_options.h"

namespace {

constexpr const char* kKeyName = "ssh_host_ed25519_key";
constexpr const char* kHomeState = "/.local/state/asciidemo";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kKeyMode = 0600;
constexpr mode_t kOthersBits = 077;  // group and others: any of them and
                                     // sshd refuses a key
constexpr mode_t kPermissionBits = 07777;

// The first folder of a colon-separated list.
std::string firstFolder(const char* list) {
  // Cuts at the first colon, so "/var/lib/a:/var/lib/b" gives "/var/lib/a"; a list without a colon
  // is taken whole.
  const char* colon = std::strchr(list, ':');
  return colon == nullptr ? std::string(list) : std::string(list, colon);
}

// Makes each missing folder of the path's parent with kFolderMode; false
// after one line.
bool makeFolders(const std::string& path) {
  // The search starts at index 1, so a leading slash never yields an empty folder name; each
  // prefix ending before a slash is made in turn, and the last part (the key file itself) is never
  // made. For "/h/u/.local/state/asciidemo/key" the folders are "/h", "/h/u", …
  // "/h/u/.local/state/asciidemo".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // An existing folder counts as success, so calling this again, or with folders already there,
    // goes on.
    if (mkdir(folder.c_str(), kFolderMode) == 0 || errno == EEXIST) continue;
    CLIFailure(kSERVECommandLine.name, "cannot make the folder '%s': %s",
               folder.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Writes all of the text; false on an error.
bool writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, text, size);
    // A write interrupted by a signal is simply tried again.
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes ends the loop as a failure rather than spinning.
    if (wrote <= 0) return false;
    text += wrote;
    size -= size_t(wrote);
  }
  return true;
}

// A new key in a new file at path (never over anything there); false after
// one line. A file half written is taken away again: it is ours.
bool makeKey(const std::string& path) {
  if (!makeFolders(path)) return false;
  ssh_key key = nullptr;
  char* text = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK ||
      ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) !=
          SSH_OK) {
    ssh_key_free(key);
    CLIFailure(kSERVECommandLine.name, "cannot make an Ed25519 host key");
    return false;
  }
  // Only the exported text is needed from here on, so the key is freed at once.
  ssh_key_free(key);
  // O_CREAT with O_EXCL fails if anything already has that name, and O_NOFOLLOW refuses a symbolic
  // link there, so an existing file is never overwritten.
  const int fd = open(path.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kKeyMode);
  if (fd < 0) {
    // errno is saved before freeing the text, so the message shows the failure of open.
    const int error = errno;
    ssh_string_free_char(text);
    CLIFailure(kSERVECommandLine.name, "cannot make the host key '%s': %s",
               path.c_str(), std::strerror(error));
    return false;
  }
  const bool wrote = writeAll(fd, text, std::strlen(text));
  ssh_string_free_char(text);
  // close runs even after a failed write, so the descriptor is always released; the file can be
  // unlinked because O_EXCL proved this call created it.
  if (close(fd) != 0 || !wrote) {
    const int error = errno;
    unlink(path.c_str());
    CLIFailure(kSERVECommandLine.name, "cannot write the host key '%s': %s",
               path.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace

std::string SERVEDefaultHostKeyPath() {
  const char* state = std::getenv("STATE_DIRECTORY");
  if (state != nullptr && state[0] != '\0') {
    return firstFolder(state) + "/" + kKeyName;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + kHomeState + "/" + kKeyName;
}

ssh_key_struct* SERVELoadHostKey(const char* path) {
  const std::string file = path != nullptr ? path : SERVEDefaultHostKeyPath();
  if (file.empty()) {
    CLIFailure(kSERVECommandLine.name,
               "no place for the host key: neither STATE_DIRECTORY nor HOME "
               "is set; name one with --host-key");
    return nullptr;
  }
  struct stat status = {};
  if (stat(file.c_str(), &status) != 0) {
    // A missing file is made only when the default path is in use; a missing named file, or any
    // error other than ENOENT, is reported.
    if (errno != ENOENT || path != nullptr) {
      CLIFailure(kSERVECommandLine.name, "cannot read the host key '%s': %s",
                 file.c_str(), std::strerror(errno));
      return nullptr;
    }
    if (!makeKey(file)) return nullptr;
    // The new file is checked again so that its mode goes through the same check below.
    if (stat(file.c_str(), &status) != 0) return nullptr;
  }
  // For example, mode 0640 has 040 set and is refused, while 0600 & 077 is 0 and passes.
  if ((status.st_mode & kOthersBits) != 0) {
    CLIFailure(kSERVECommandLine.name,
               "host key '%s' is open to others (mode %04o): it must be "
               "0600 or stricter",
               file.c_str(), unsigned(status.st_mode & kPermissionBits));
    return nullptr;
  }
  ssh_key key = nullptr;
  // No passphrase is given, so a key file protected by one fails here and gets the
  // not-a-private-key message.
  if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr,
                                  &key) != SSH_OK) {
    CLIFailure(kSERVECommandLine.name,
               "cannot read the host key '%s': not a private key",
               file.c_str());
    return nullptr;
  }
  if (ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    ssh_key_free(key);
    CLIFailure(kSERVECommandLine.name,
               "host key '%s' is not an Ed25519 key", file.c_str());
    return nullptr;
  }
  return key;
}

std::string SERVEHostKeyFingerprint(ssh_key_struct* key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash,
                             &length) != SSH_OK) {
    return std::string();
  }
  char* text =
      ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // The hash is released before the fingerprint text is checked, so it is freed on both paths.
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return std::string();
  std::string fingerprint(text);
  ssh_string_free_char(text);
  return fingerprint;
}
