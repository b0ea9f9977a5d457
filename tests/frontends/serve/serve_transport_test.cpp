// asciidemo-serve's transport for one viewer, against a socket pair.
#include "frontends/serve/serve_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>  // socketpair, recv, shutdown
#include <unistd.h>      // close

#include <cerrno>
#include <memory>
#include <string>

namespace {

// A fixed clock value: lastProgress must hold it only when some bytes moved, since a fresh outbox
// keeps 0.
constexpr int64_t kNow = 42;
// 8 << 20 is 8 MiB, more than the pair's socket buffers hold, so a flush with nobody reading on
// the far end must stop short and report kFull.
constexpr size_t kMoreThanBuffers = 8 << 20;  // sent to a socket not read

// A connected pair: the viewer's end and the far end.
class ServeTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // Nonblocking, so a write into full buffers returns at once instead of hanging the test, and
    // reads of an empty socket come back empty.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    viewer_ = fds[0];
    far_ = fds[1];
  }
  void TearDown() override {
    close(viewer_);
    // The closed-socket test closes the far end itself and sets it to -1, so it is not closed
    // twice here.
    if (far_ >= 0) close(far_);
  }

  // What the far end has, read without waiting.
  std::string Received() {
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    // Stops on 0 (peer closed) or -1 (nothing left under MSG_DONTWAIT), so it returns what was
    // buffered without waiting.
    while ((got = recv(far_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      bytes.append(buffer, size_t(got));
    }
    return bytes;
  }

  // A frame's bytes leading to a new picture.
  static std::shared_ptr<const SERVEBytes> Frame(const std::string& bytes) {
    // Each call makes a new shot, so its target pointer differs from any other and box.shown ==
    // frame->target picks out this frame alone.
    return std::make_shared<const SERVEBytes>(
        SERVEBytes{bytes, std::make_shared<const SERVEShot>()});
  }

  int viewer_ = -1;
  int far_ = -1;
};

TEST_F(ServeTransportTest, AFramesSendEndsAsItsSocketTookIt) {
  struct SentCase {
    const char* description;
    // A negative value stands for an errno, as the rows use -EAGAIN, -EINTR and -EPIPE.
    ssize_t taken;      // what the sender reported
    SERVEMoved moved;
    bool shown;         // the new picture is the one shown
    size_t offset;      // of the rest kept
    uint64_t bytesSent;
  };
  // Traced for the part case: 3 of 10 bytes taken gives offset 3, bytesSent 3 and lastProgress
  // kNow, with the picture not yet shown; EAGAIN and EINTR are both kFull with nothing moved,
  // while EPIPE alone is kFailed.
  const SentCase cases[] = {
      {"all of it: the picture is shown", 10, SERVEMoved::kAll, true, 0, 10},
      {"part: the rest waits from there", 3, SERVEMoved::kFull, false, 3, 3},
      {"no room: all of it waits", -EAGAIN, SERVEMoved::kFull, false, 0, 0},
      {"interrupted: all of it waits", -EINTR, SERVEMoved::kFull, false, 0,
       0},
      {"an error", -EPIPE, SERVEMoved::kFailed, false, 0, 0},
  };
  const std::shared_ptr<const SERVEBytes> frame = Frame("0123456789");
  for (const SentCase& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEOutbox box;
    // The sender's result comes in the struct as c.taken, so each case tries one outcome on a
    // fresh outbox.
    const SERVESend send = {viewer_, frame->bytes.data(), frame->bytes.size(),
                            c.taken};
    EXPECT_EQ(SERVEOutboxSent(&box, send, frame, kNow), c.moved);
    EXPECT_EQ(box.shown == frame->target, c.shown);
    EXPECT_EQ(box.offset, c.offset);
    EXPECT_EQ(box.bytesSent, c.bytesSent);
    EXPECT_EQ(box.lastProgress, c.bytesSent > 0 ? kNow : 0);
    // A viewer with the rest of a frame waiting skips the next frames.
    EXPECT_EQ(SERVEOutboxWaiting(box), c.moved == SERVEMoved::kFull);
  }
}

TEST_F(ServeTransportTest, WhatWaitsGoesOutTheRestOfAFrameFirst) {
  SERVEOutbox box;
  const std::shared_ptr<const SERVEBytes> frame = Frame("frame");
  // Two bytes of "frame" count as already gone, so the flush must send "ame" before the control
  // text; "amegoodbye" shows that order, and 3 + 7 gives bytesSent 10.
  box.pending = frame;
  box.offset = 2;
  box.control = "goodbye";
  EXPECT_EQ(SERVEOutboxFlush(&box, viewer_, kNow), SERVEMoved::kAll);
  EXPECT_EQ(Received(), "amegoodbye");
  EXPECT_EQ(box.shown, frame->target);
  EXPECT_EQ(box.pending, nullptr);
  EXPECT_EQ(box.offset, 0u);
  EXPECT_EQ(box.bytesSent, 10u);
  EXPECT_EQ(box.lastProgress, kNow);
  EXPECT_FALSE(SERVEOutboxWaiting(box));
}

TEST_F(ServeTransportTest, AFullSocketKeepsTheRestAndAClosedOneFails) {
  SERVEOutbox box;
  box.control.assign(kMoreThanBuffers, 'x');
  EXPECT_EQ(SERVEOutboxFlush(&box, viewer_, kNow), SERVEMoved::kFull);
  EXPECT_TRUE(SERVEOutboxWaiting(box));
  EXPECT_GT(box.bytesSent, 0u);
  // What did not go stays in control, so sent plus kept equals the 8 MiB queued.
  EXPECT_EQ(box.bytesSent + box.control.size(), kMoreThanBuffers);
  close(far_);
  far_ = -1;
  // With the reader gone, the kept control text cannot be written and the outbox reports kFailed
  // rather than kFull.
  EXPECT_EQ(SERVEOutboxFlush(&box, viewer_, kNow), SERVEMoved::kFailed);
}

TEST_F(ServeTransportTest, ReadsTellDataAnEmptySocketAndAClosedOne) {
  char buffer[16];
  size_t got = 0;
  EXPECT_EQ(SERVEReadSome(viewer_, buffer, sizeof buffer, false, &got),
            SERVERead::kEmpty);
  ASSERT_EQ(send(far_, "hello", 5, 0), 5);
  EXPECT_EQ(SERVEReadSome(viewer_, buffer, sizeof buffer, false, &got),
            SERVERead::kData);
  EXPECT_EQ(std::string(buffer, got), "hello");
  ASSERT_EQ(send(far_, "dropped", 7, 0), 7);
  // True drops the bytes read, yet got still reports the 7 taken off the socket.
  EXPECT_EQ(SERVEReadSome(viewer_, buffer, sizeof buffer, true, &got),
            SERVERead::kData);
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(SERVEReadSome(viewer_, buffer, sizeof buffer, false, &got),
            SERVERead::kEmpty)
      << "dropped bytes are gone";
  // Closing the far end's writing side gives end of file, which reads as kClosed, not the kEmpty
  // of a socket with no data yet.
  shutdown(far_, SHUT_WR);
  EXPECT_EQ(SERVEReadSome(viewer_, buffer, sizeof buffer, false, &got),
            SERVERead::kClosed);
}

}  // namespace
