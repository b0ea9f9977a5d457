// End-to-end tests of where asciidemo-record writes: a device directly and
// left in place; a pipe, a link and an existing file the same bytes;
// descriptors (/dev/stdout, /dev/fd/N, a FIFO) where they stand, appended or
// in the middle of a file; a terminal refused before any byte; and nothing
// but the recording on standard output.
#include <fcntl.h>  // open
#include <gtest/gtest.h>
#include <poll.h>      // poll: what reached a pseudo-terminal
#include <sys/stat.h>  // stat, chmod, mkfifo
#include <unistd.h>    // symlink, lseek, write

#include <map>
#include <string>
#include <vector>

#include "frontends/record/record_run.h"

namespace {

TEST(RecordOutputE2eTest, DeviceIsWrittenDirectlyAndLeftInPlace) {
  ExpectFullDeviceRefusedAndKept({"--gif", "--frames", "3", kFullDevice});
}

TEST(RecordOutputE2eTest, PipeLinkAndExistingFileGetTheSameBytes) {
  TempDir work(TempDir::kRemoveAll);
  ProgramRun plain = RecorderRun();
  plain.args = {"--frames", "3", work.Path("plain.gif")};
  Record(plain);
  const std::string expected = ReadBytes(work.Path("plain.gif"));
  ASSERT_FALSE(expected.empty());

  ProgramRun piped = plain;
  piped.args.back() = "/dev/stdout";
  piped.args.insert(piped.args.begin(), "--gif");
  piped.stdoutPipe = true;
  const ProgramResult run = RunRecorder(piped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == expected) << "written straight into the pipe";

  // An existing file is replaced, keeping its permissions; a link to a
  // file stays a link and its target gets the recording.
  WriteBytes(work.Path("old.gif"), "old");
  ASSERT_EQ(chmod(work.Path("old.gif").c_str(), 0640), 0);
  ASSERT_EQ(symlink("old.gif", work.Path("link.gif").c_str()), 0);
  ProgramRun linked = plain;
  linked.args.back() = work.Path("link.gif");
  Record(linked);
  struct stat info = {};
  ASSERT_EQ(lstat(work.Path("link.gif").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(work.Path("old.gif").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadBytes(work.Path("old.gif")) == expected);
  EXPECT_EQ(work.Entries(),
            (std::vector<std::string>{"link.gif", "old.gif", "plain.gif"}));
}

struct DescriptorCase {
  const char* description;
  bool gif;            // a GIF, else a cast
  const char* output;  // the operand; "log.gif" or "log.cast" names the
                       // file below
  bool fifo;           // "log" is a FIFO, else a regular file
  int descriptor;      // the child's descriptor on "log"; -1 for none
  int flags;           // O_APPEND or 0, besides the access mode
};

TEST(RecordOutputE2eTest, DescriptorsAreWrittenWhereTheyStand) {
  // The bytes a run writes to a new file.
  TempDir plain(TempDir::kRemoveAll);
  const auto argsFor = [](bool gif) {
    return gif ? std::vector<std::string>{"--gif", "--font", kSheet,
                                          "--frames", "2"}
               : std::vector<std::string>{"--cast", "--frames", "2"};
  };
  std::map<bool, std::string> recording;
  for (const bool gif : {false, true}) {
    ProgramRun launch = RecorderRun();
    launch.args = argsFor(gif);
    const std::string made = plain.Path(gif ? "plain.gif" : "plain.cast");
    launch.args.push_back(made);
    Record(launch);
    recording[gif] = ReadBytes(made);
  }
  const std::string head = "before\n";     // written first by the test
  const std::string tail(64 * 1024, '.');  // in the file past head
  const std::string after = "after\n";     // written last by the test
  const DescriptorCase cases[] = {
      {"/dev/stdout appended to a log", false, "/dev/stdout", false, 1,
       O_APPEND},
      {"/dev/stdout in the middle of a file", false, "/dev/stdout", false, 1,
       0},
      {"a GIF to /dev/stdout in the middle of a file", true, "/dev/stdout",
       false, 1, 0},
      {"a GIF to '-', standard output, appended", true, "-", false, 1,
       O_APPEND},
      {"/dev/fd/3 appended to", false, "/dev/fd/3", false, 3, O_APPEND},
      {"/proc/self/fd/3 in the middle of a file", false, "/proc/self/fd/3",
       false, 3, 0},
      {"the file standard output stands in, by its name", false, "log.cast",
       false, 1, O_APPEND},
      {"a FIFO as standard output", false, "/dev/stdout", true, 1, 0},
      {"a FIFO by its name", true, "log.gif", true, -1, 0},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    const std::string logName = c.gif ? "log.gif" : "log.cast";
    const std::string log = work.Path(logName);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    } else {
      WriteBytes(log, head + tail);
    }
    // The test's descriptor stands after head, as a shell's would after
    // "echo before"; a FIFO's also reads what was written, afterwards (the
    // recordings fit in its buffer).
    const int fd = open(log.c_str(), (c.fifo ? O_RDWR : O_WRONLY) | c.flags);
    ASSERT_GE(fd, 0);
    if (c.fifo) {
      ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
    } else {
      ASSERT_EQ(lseek(fd, off_t(head.size()), SEEK_SET), off_t(head.size()));
    }
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = argsFor(c.gif);
    launch.args.push_back(c.output);
    if (c.descriptor >= 0) launch.descriptors[c.descriptor] = fd;
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(write(fd, after.data(), after.size()), ssize_t(after.size()));
    std::string bytes;
    if (c.fifo) {
      fcntl(fd, F_SETFL, O_NONBLOCK);
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, size_t(n));
      }
    } else {
      bytes = ReadBytes(log);
    }
    close(fd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string& made = recording[c.gif];
    const std::string expected =
        c.fifo ? head + made + after
        : c.flags == O_APPEND
            ? head + tail + made + after
            : head + made + after + tail.substr(made.size() + after.size());
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected) << "the log's bytes";
    EXPECT_EQ(work.Entries(), std::vector<std::string>{logName});
    struct stat info = {};
    ASSERT_EQ(lstat(log.c_str(), &info), 0);
    EXPECT_EQ(S_ISFIFO(info.st_mode), c.fifo);
  }
}

// A pseudo-terminal of the test's own: the controlling side and the
// terminal's path; closed on destruction.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) path_ = name;
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& path() const { return path_; }

  // What reached the terminal so far (waiting a moment for it).
  std::string Received() const {
    std::string bytes;
    pollfd ready = {master_, POLLIN, 0};
    while (poll(&ready, 1, 200) == 1 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;   // the controlling side
  std::string path_;  // the terminal, /dev/pts/N; empty when none
};

TEST(RecordOutputE2eTest, TerminalAsOutputIsRefusedBeforeAnyByte) {
  for (const bool viaStdout : {false, true}) {
    SCOPED_TRACE(viaStdout ? "/dev/stdout on a terminal" : "a terminal's path");
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    TempDir work(TempDir::kRemoveAll);
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    const std::string output = viaStdout ? "/dev/stdout" : terminal.path();
    launch.args = {"--gif", "--font", kSheet, "--frames", "2", output};
    if (viaStdout) launch.stdoutFile = terminal.path();
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "asciidemo-record: refusing to write a recording to the "
              "terminal '" +
                  output + "'; give a file or a pipe\n");
    EXPECT_EQ(terminal.Received(), "");
    EXPECT_TRUE(work.Entries().empty());
  }
}

TEST(RecordOutputE2eTest, StandardOutputCarriesTheRecordingAlone) {
  const FailureCase cases[] = {
      {"sheet of an unknown kind",
       {"--font", "bad.ppm"},
       "asciidemo-record: the font sheet 'bad.ppm' is not a PNM image\n"},
      {"missing sheet",
       {"--font", "missing.ppm"},
       "asciidemo-record: cannot read the font sheet 'missing.ppm': No such "
       "file or directory\n"},
      {"sheet cut short",
       {"--font", "short.ppm"},
       "asciidemo-record: the font sheet 'short.ppm' is cut short: its header "
       "promises 2x1 pixels in 16 bytes\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    WriteBytes(work.Path("bad.ppm"), "P7\n2 1\n255\nabcdef");
    WriteBytes(work.Path("short.ppm"), "P6 2 1 255 abcde");
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = c.args;
    launch.args.insert(launch.args.end(), {"--gif", "/dev/stdout"});
    launch.stdoutPipe = true;
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "nothing but the recording on standard output";
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
