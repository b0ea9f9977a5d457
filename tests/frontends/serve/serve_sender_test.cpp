// asciidemo-serve's sender, both ways, against loopback TCP connections.
#include <fcntl.h>       // open
#include <gtest/gtest.h>
#include <liburing.h>    // io_uring: its descriptor
#include <netinet/in.h>  // sockaddr_in, INADDR_LOOPBACK
#include <poll.h>        // poll
#include <sys/socket.h>  // socket, connect, accept, setsockopt
#include <unistd.h>      // close

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/serve/serve_sender.h"

namespace {

constexpr int kSmallBuffer = 4096;        // asked of a full socket's buffers
constexpr size_t kMoreThanBuffers = 8 << 20;  // sent to a full socket
constexpr size_t kReadingBytes = 2000;    // sent to a reading one, plus
constexpr size_t kReadingStep = 37;       // this much more per socket
constexpr size_t kFewBytes = 100;         // sent where nothing arrives
constexpr int kReadMilliseconds = 5000;   // longest wait for bytes sent
constexpr int kQuietMilliseconds = 100;   // nothing more arrives within
constexpr size_t kReadChunk = 65536;
constexpr int32_t kMostRounds = 1000;     // of sends to a full socket

// What a socket's far end is, and so what a send to it must come to.
enum class Peer {
  kReading,  // reads everything: the whole send
  kFull,     // small buffers, read only afterwards: part of a send larger
             // than they are, and then nothing (-EAGAIN)
  kReset,    // reset the connection before the send: an error
  kNotOpen,  // no socket at that descriptor: -EBADF
};

// One socket to send to and its far end.
struct Target {
  Peer peer;           // what the far end is
  int fd = -1;         // the sending end
  int reader = -1;     // the far end, while open
  std::string bytes;   // what is sent
};

// A loopback connection: the accepted end (sending) and the connecting
// one; buffers asked small when given. Both block, so that a send that
// waited would hang the test.
bool Connect(int listener, const sockaddr_in& address, int buffer,
             Target* target) {
  target->reader = socket(AF_INET, SOCK_STREAM, 0);
  if (buffer > 0) {
    setsockopt(target->reader, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  if (connect(target->reader, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    return false;
  }
  target->fd = accept(listener, nullptr, nullptr);
  if (buffer > 0) {
    setsockopt(target->fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  }
  return target->fd >= 0;
}

// Bytes of the socket's own, count long.
std::string Pattern(size_t index, size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = char((i * 7 + index * 13) & 0xff);
  return bytes;
}

// Reads until count bytes came or none come for a while.
std::string ReadUpTo(int fd, size_t count, int milliseconds) {
  std::string got;
  std::vector<char> chunk(kReadChunk);
  while (got.size() < count) {
    pollfd input = {fd, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) break;
    const ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    got.append(chunk.data(), size_t(n));
  }
  return got;
}

// The sockets of a row, made and reset or closed as their peers ask, and
// every descriptor closed at the end.
class Targets {
 public:
  explicit Targets(const std::vector<Peer>& peers) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ok_ = bind(listener, reinterpret_cast<sockaddr*>(&address),
               sizeof address) == 0 &&
          getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                      &size) == 0 &&
          listen(listener, SOMAXCONN) == 0;
    for (size_t i = 0; ok_ && i < peers.size(); ++i) {
      Target target;
      target.peer = peers[i];
      switch (target.peer) {
        case Peer::kReading:
          target.bytes = Pattern(i, kReadingBytes + i * kReadingStep);
          ok_ = Connect(listener, address, 0, &target);
          break;
        case Peer::kFull:
          target.bytes = Pattern(i, kMoreThanBuffers);
          ok_ = Connect(listener, address, kSmallBuffer, &target);
          break;
        case Peer::kReset:
          target.bytes = Pattern(i, kFewBytes);
          ok_ = Connect(listener, address, 0, &target);
          break;
        case Peer::kNotOpen:
          target.bytes = Pattern(i, kFewBytes);
          break;
      }
      targets_.push_back(target);
    }
    close(listener);
    for (Target& target : targets_) {
      if (target.peer == Peer::kReset) Reset(&target);
    }
    // Numbers free now and until the sends: nothing opens meanwhile.
    for (Target& target : targets_) {
      if (target.peer != Peer::kNotOpen) continue;
      target.fd = socket(AF_INET, SOCK_STREAM, 0);
      close(target.fd);
    }
  }

  ~Targets() {
    for (const Target& target : targets_) {
      if (target.peer == Peer::kNotOpen) continue;
      if (target.fd >= 0) close(target.fd);
      if (target.reader >= 0) close(target.reader);
    }
  }

  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  // Whether every socket was made.
  bool ok() const { return ok_; }
  std::vector<Target>& all() { return targets_; }

  // The sends of the targets with that peer (all when null).
  std::vector<SERVESend> Sends(const Peer* only = nullptr) const {
    std::vector<SERVESend> sends;
    for (const Target& target : targets_) {
      if (only != nullptr && target.peer != *only) continue;
      // A sentinel that no send leaves.
      sends.push_back({target.fd, target.bytes.data(), target.bytes.size(),
                       ssize_t(target.bytes.size()) + 1});
    }
    return sends;
  }

 private:
  // The far end closed with a reset (no lingering), seen by the sending
  // end before anything is sent.
  static void Reset(Target* target) {
    const linger abort = {1, 0};
    setsockopt(target->reader, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(target->reader);
    target->reader = -1;
    pollfd hangup = {target->fd, POLLERR | POLLHUP, 0};
    poll(&hangup, 1, kReadMilliseconds);
  }

  std::vector<Target> targets_;
  bool ok_ = false;
};

// A row: the far ends, in the order sent, and the sends per submission.
struct Row {
  const char* description;
  std::vector<Peer> peers;
  size_t batch;
};

// Many reading sockets, more than a few batches.
std::vector<Peer> Many(size_t count) {
  return std::vector<Peer>(count, Peer::kReading);
}

const Row kRows[] = {
    {"one reading socket", {Peer::kReading}, kSERVESendBatch},
    {"many reading sockets over several batches", Many(50), 8},
    {"as many sockets as a batch", Many(8), 8},
    {"a full socket between reading ones",
     {Peer::kReading, Peer::kFull, Peer::kReading}, kSERVESendBatch},
    {"a reset connection between reading ones",
     {Peer::kReading, Peer::kReset, Peer::kReading}, kSERVESendBatch},
    {"a descriptor not open first, reading ones after it",
     {Peer::kNotOpen, Peer::kReading, Peer::kReading}, kSERVESendBatch},
    {"all of them, a batch splitting them",
     {Peer::kReading, Peer::kFull, Peer::kReset, Peer::kNotOpen,
      Peer::kReading, Peer::kFull, Peer::kReading},
     3},
    {"nothing to send", {}, kSERVESendBatch},
};

// The sender opened one way for each test.
class ServeSenderTest : public testing::TestWithParam<SERVESendWay> {
 protected:
  // Opens the sender the test's way with that batch; false when io_uring
  // is refused here (the batched way then sends plainly).
  bool Open(size_t batch) {
    SERVESenderFree(&sender_);
    SERVESenderInit(&sender_, GetParam(), batch);
    return GetParam() == SERVESendWay::kPlain || sender_.ring != nullptr;
  }

  void TearDown() override { SERVESenderFree(&sender_); }

  SERVESender sender_ = {};
};

TEST_P(ServeSenderTest, EachSendTakesWhatItsSocketTakes) {
  if (!Open(kSERVESendBatch)) GTEST_SKIP() << "io_uring refused here";
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.description);
    ASSERT_TRUE(Open(row.batch));
    Targets targets(row.peers);
    ASSERT_TRUE(targets.ok());
    std::vector<Target>& all = targets.all();
    std::vector<SERVESend> sends = targets.Sends();
    SERVESendAll(&sender_, sends.data(), sends.size());
    std::vector<size_t> taken(all.size(), 0);  // by each socket in all
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE("socket " + std::to_string(i));
      const ssize_t took = sends[i].taken;
      const ssize_t size = ssize_t(all[i].bytes.size());
      switch (all[i].peer) {
        case Peer::kReading:
          EXPECT_EQ(took, size);
          break;
        case Peer::kFull:
          EXPECT_GT(took, 0);
          EXPECT_LT(took, size);
          break;
        case Peer::kReset:
          EXPECT_TRUE(took == -ECONNRESET || took == -EPIPE) << took;
          break;
        case Peer::kNotOpen:
          EXPECT_EQ(took, -EBADF);
          break;
      }
      if (took > 0) taken[i] = size_t(took);
    }

    // A full socket, not read meanwhile, takes the rest part by part (as
    // the server sends it, from an offset) until it takes nothing.
    std::vector<size_t> full;  // indices in all, until they take nothing
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].peer == Peer::kFull && taken[i] > 0) full.push_back(i);
    }
    for (int32_t round = 0; round < kMostRounds && !full.empty(); ++round) {
      std::vector<SERVESend> rest;
      for (const size_t i : full) {
        rest.push_back({all[i].fd, all[i].bytes.data() + taken[i],
                        all[i].bytes.size() - taken[i], 0});
      }
      SERVESendAll(&sender_, rest.data(), rest.size());
      std::vector<size_t> still;
      for (size_t k = 0; k < rest.size(); ++k) {
        if (rest[k].taken == -EAGAIN) continue;
        EXPECT_GT(rest[k].taken, 0) << "part, or nothing: -EAGAIN";
        EXPECT_LT(rest[k].taken, ssize_t(rest[k].size));
        if (rest[k].taken <= 0) continue;
        taken[full[k]] += size_t(rest[k].taken);
        still.push_back(full[k]);
      }
      full = still;
    }
    EXPECT_TRUE(full.empty()) << "a full socket that kept taking";
    EXPECT_EQ(sender_.ring != nullptr, GetParam() == SERVESendWay::kBatched)
        << "the ring kept";

    // Exactly what was taken arrives: no byte less, none more.
    std::vector<pollfd> readers;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].reader < 0) continue;
      SCOPED_TRACE("socket " + std::to_string(i));
      const std::string got =
          ReadUpTo(all[i].reader, taken[i], kReadMilliseconds);
      EXPECT_TRUE(got == all[i].bytes.substr(0, taken[i]))
          << got.size() << " bytes read of " << taken[i] << " taken";
      readers.push_back({all[i].reader, POLLIN, 0});
    }
    EXPECT_EQ(poll(readers.data(), readers.size(), kQuietMilliseconds), 0)
        << "more arrived";
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, ServeSenderTest,
                         testing::Values(SERVESendWay::kPlain,
                                         SERVESendWay::kBatched),
                         [](const testing::TestParamInfo<SERVESendWay>& info) {
                           return info.param == SERVESendWay::kBatched
                                      ? std::string("Batched")
                                      : std::string("Plain");
                         });

// A ring whose submissions the kernel stops taking (its descriptor replaced
// by one that is no ring: io_uring_enter fails as under a filter that
// comes later) is given up: the frame's sends go out plainly, whole, and
// the sender keeps why.
TEST(ServeSenderRingTest, ARingTheKernelStopsTakingIsGivenUpWithTheReason) {
  SERVESender sender = {};
  SERVESenderInit(&sender, SERVESendWay::kBatched, kSERVESendBatch);
  if (sender.ring == nullptr) {
    EXPECT_NE(sender.error, 0) << "refused, with a reason";
    GTEST_SKIP() << "io_uring refused here";
  }
  EXPECT_EQ(sender.error, 0);
  const int notRing = open("/dev/null", O_RDONLY);
  ASSERT_GE(notRing, 0);
  ASSERT_EQ(dup2(notRing, sender.ring->ring_fd), sender.ring->ring_fd);
  close(notRing);
  Targets targets({Peer::kReading, Peer::kReading, Peer::kReading});
  ASSERT_TRUE(targets.ok());
  std::vector<SERVESend> sends = targets.Sends();
  SERVESendAll(&sender, sends.data(), sends.size());
  EXPECT_EQ(sender.ring, nullptr) << "given up";
  EXPECT_EQ(sender.error, EOPNOTSUPP);
  std::vector<Target>& all = targets.all();
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE("socket " + std::to_string(i));
    EXPECT_EQ(sends[i].taken, ssize_t(all[i].bytes.size()));
    EXPECT_TRUE(ReadUpTo(all[i].reader, all[i].bytes.size(),
                         kReadMilliseconds) == all[i].bytes);
  }
  SERVESenderFree(&sender);
}

}  // namespace
