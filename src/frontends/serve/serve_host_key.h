// serve host key — the ssh server's Ed25519 host key: read from a file, or
// made once and kept, as sshd keeps its own.
#pragma once

#include <string>

struct ssh_key_struct;  // libssh's key

// The file the key is kept in when none is named: ssh_host_ed25519_key in
// $STATE_DIRECTORY (its first folder: systemd's StateDirectory=), else in
// ~/.local/state/asciidemo. Empty when neither is set.
std::string SERVEDefaultHostKeyPath();

// The host key from path (null: SERVEDefaultHostKeyPath). A named file
// must exist; the default one is made on first use (its missing folders
// with mode 0700, the file with mode 0600, never over anything that is
// there, a link included). A key file that its group or others may read,
// write or run is refused, as sshd refuses one. Returns the key (the
// caller frees it with ssh_key_free), or null after one line on standard
// error.
ssh_key_struct* SERVELoadHostKey(const char* path);

// The key's SHA256 fingerprint as ssh-keygen -l prints it:
// "SHA256:" and the unpadded base64 of the hash. Empty if it cannot be
// made.
std::string SERVEHostKeyFingerprint(ssh_key_struct* key);
