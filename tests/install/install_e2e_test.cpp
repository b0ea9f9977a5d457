// Install tests: this build tree installed with `cmake --install` into a
// temporary prefix and used from there as a user would. The launchers run
// the demo with the installed font sheet from any folder, also once the whole
// prefix has moved; another project builds against the installed library
// with find_package and with pkg-config; the manual pages render without a
// warning; the telnet server's systemd units pass systemd-analyze, the
// system unit installed for the system prefixes only; bash completes every
// long option of each program.
#include <gtest/gtest.h>
#include <sys/wait.h>  // WIFEXITED, WEXITSTATUS of pclose's status
#include <unistd.h>    // access, symlink

#include <chrono>
#include <cstdint>
#include <cstdio>  // popen, rename
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "font/font.h"
#include "img/img.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kBuildDir = ASCIIDEMO_BINARY_DIR;
const std::string kSourceDir = ASCIIDEMO_SOURCE_DIR;
const std::string kFontSheet = kSourceDir + "/data/font8x8.ppm";

constexpr int kGlyphSide = 8;  // glyph width, height and pitch in pixels
constexpr uint32_t kColourMask = 0x00FFFFFFu;  // the colour bits of a pixel

// Limits generous enough for the sanitizer build on a busy machine.
constexpr milliseconds kExitLimit(15000);
constexpr milliseconds kFirstFrames(500);
const std::string kWindowSeconds = "30";

// The public headers, each installed under include/asciidemo/.
const std::vector<std::string> kPublicHeaders = {
    "checker/checker.h", "font/font.h",      "img/img.h",
    "scr/scr.h",         "scroll/bigfont.h", "scroll/scroll.h",
    "sdldpy/sdldpy.h",   "sdlkbd/sdlkbd.h",  "seq/seq.h",
    "util/util.h"};

// What a shell command line gave.
struct Outcome {
  int status;          // its exit status; -1 when it did not exit normally
  std::string output;  // what it wrote on standard output
};

// Runs a command line with sh and collects its standard output.
Outcome Shell(const std::string& command) {
  Outcome outcome = {-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    outcome.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// The text as one word for sh, whatever it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The paths of the files and links below a folder, relative to it.
std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; it != end;
       it.increment(error)) {
    if (!it->is_directory() || it->is_symlink()) {
      files.insert(it->path().lexically_relative(root).string());
    }
  }
  return files;
}

// Whether any pixel of the picture has a colour; a demo without its font
// sheet shows only black.
bool HasColour(const IMG* picture) {
  for (int64_t i = 0; i < int64_t{picture->width} * picture->height; ++i) {
    if ((picture->pixels[i] & kColourMask) != 0) return true;
  }
  return false;
}

// The text drawn through the source tree's font sheet as the consumer
// program draws it.
IMG* TextPicture(const std::string& text) {
  FONT* font = FONTNew();
  font->glyphWidth = kGlyphSide;
  font->glyphHeight = kGlyphSide;
  font->sheet = IMGLoadPNM(kFontSheet.c_str());
  IMG* picture = IMGNew();
  IMGResize(picture, static_cast<int32_t>(text.size()) * kGlyphSide,
            kGlyphSide);
  FONTDrawLine(font, text.c_str(), 0, 0, picture);
  FONTFree(&font);
  return picture;
}

// Each test starts from this build tree installed into prefix/ of a folder
// of its own.
class InstallE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    prefix_ = folder_.path() + "/prefix";
    const Outcome install =
        Shell(std::string(ASCIIDEMO_CMAKE) + " --install " + Quoted(kBuildDir) +
              " --prefix " + Quoted(prefix_) + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
  }

  // A new folder inside the test's folder.
  std::string Folder(const std::string& name) {
    const std::string path = folder_.path() + "/" + name;
    fs::create_directories(path);
    return path;
  }

  // Runs the demo program on a private X server from the working folder:
  // its window must show a picture drawn through the font sheet, a held 'q'
  // must end it with status 0, and nothing may appear on its standard output
  // ("IMG error" would, had it missed the sheet).
  void ExpectDemoRuns(const std::string& program, const std::string& folder) {
    SCOPED_TRACE(program + " from " + folder);
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    const std::string output = folder_.path() + "/stdout.txt";
    RunningProgram child(program,
                         OnDisplay(folder, server.display(), output));
    const std::string window = RunOn(
        server.display(), "timeout " + kWindowSeconds +
                              " xdotool search --sync --name '^KOVA4018$'");
    ASSERT_FALSE(window.empty()) << "no window titled KOVA4018";
    std::this_thread::sleep_for(kFirstFrames);
    const std::string shot = folder_.path() + "/shot.ppm";
    RunOn(server.display(),
          "xwd -silent -root | xwdtopnm | pamdepth 255 > " + Quoted(shot));
    IMG* picture = IMGLoadPNM(shot.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(HasColour(picture)) << "only black on the screen";
    IMGFree(&picture);
    RunOn(server.display(),
          "xdotool keydown q && sleep 0.4 && xdotool keyup q");
    EXPECT_EQ(child.Wait(kExitLimit), 0);
    EXPECT_EQ(ReadBytes(output), "");
  }

  // Configures and builds tests/install/consumer against the prefix (environment
  // and options as given), runs it to draw the text and compares its picture
  // with the same text drawn here.
  void ExpectConsumerDraws(const std::string& environment,
                           const std::string& options) {
    const std::string build = folder_.path() + "/consumer";
    const std::string flags = Quoted(ASCIIDEMO_CONSUMER_FLAGS);
    const Outcome configure =
        Shell(environment + " " + ASCIIDEMO_CMAKE + " -S " +
              Quoted(kSourceDir + "/tests/install/consumer") + " -B " + Quoted(build) +
              " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" +
              Quoted(ASCIIDEMO_CXX) + " -DCMAKE_CXX_FLAGS=" + flags +
              " -DCMAKE_EXE_LINKER_FLAGS=" + flags + " " + options + " 2>&1");
    ASSERT_EQ(configure.status, 0) << configure.output;
    const Outcome compile = Shell(std::string(ASCIIDEMO_CMAKE) + " --build " +
                                  Quoted(build) + " 2>&1");
    ASSERT_EQ(compile.status, 0) << compile.output;
    const std::string text = "Installed, found and linked: 1.0!";
    const std::string picture = folder_.path() + "/text.ppm";
    const Outcome run =
        Shell("SDL_VIDEODRIVER=dummy " + Quoted(build + "/consumer") + " " +
              Quoted(prefix_ + "/share/asciidemo/font8x8.ppm") + " " +
              Quoted(picture) + " " + Quoted(text) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    IMG* drawn = IMGLoadPNM(picture.c_str());
    IMG* expected = TextPicture(text);
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(HasColour(drawn));
    EXPECT_TRUE(IMGEqual(drawn, expected));
    IMGFree(&drawn);
    IMGFree(&expected);
  }

  TempDir folder_{TempDir::kRemoveAll};
  std::string prefix_;
};

TEST_F(InstallE2eTest, TreeHoldsProgramsSheetPagesAndLibrary) {
  const std::set<std::string> files = FilesBelow(prefix_);
  std::vector<std::string> programs = {
      "bin/asciidemo", "bin/asciidemo-fullscreen",
      "libexec/asciidemo/asciidemo", "libexec/asciidemo/asciidemo-fullscreen",
      "bin/asciidemo-play", "bin/asciidemo-term", "bin/asciidemo-record",
      "bin/asciidemo-serve"};
  for (const std::string& program : programs) {
    EXPECT_EQ(access((prefix_ + "/" + program).c_str(), X_OK), 0) << program;
  }
  for (const char* file :
       {"share/asciidemo/font8x8.ppm", "share/doc/asciidemo/copyright",
        "share/man/man6/asciidemo.6.gz",
        "share/man/man6/asciidemo-fullscreen.6.gz",
        "share/man/man6/asciidemo-play.6.gz",
        "share/man/man6/asciidemo-term.6.gz",
        "share/man/man6/asciidemo-record.6.gz",
        "share/man/man6/asciidemo-serve.6.gz",
        "share/doc/asciidemo/examples/asciidemo-serve.service",
        "share/bash-completion/completions/asciidemo",
        "share/bash-completion/completions/asciidemo-fullscreen",
        "share/bash-completion/completions/asciidemo-play",
        "share/bash-completion/completions/asciidemo-term",
        "share/bash-completion/completions/asciidemo-record",
        "share/bash-completion/completions/asciidemo-serve",
        "lib/libasciidemo_modules.a",
        "lib/cmake/asciidemo/asciidemoConfig.cmake",
        "lib/cmake/asciidemo/asciidemoConfigVersion.cmake",
        "lib/pkgconfig/asciidemo.pc"}) {
    EXPECT_EQ(files.count(file), 1u) << file;
  }
  EXPECT_EQ(ReadBytes(prefix_ + "/share/asciidemo/font8x8.ppm"),
            ReadBytes(kFontSheet));
  // No system unit where systemd would never read it.
  EXPECT_FALSE(fs::exists(prefix_ + "/lib/systemd")) << "a unit in a home prefix";
  // The public headers and nothing else: no internal header of a module.
  const std::set<std::string> headers =
      FilesBelow(prefix_ + "/include/asciidemo");
  EXPECT_EQ(headers, std::set<std::string>(kPublicHeaders.begin(),
                                           kPublicHeaders.end()));
}

TEST_F(InstallE2eTest, LauncherRunsTheDemoWithTheInstalledSheetFromAnyFolder) {
  ExpectDemoRuns(prefix_ + "/bin/asciidemo", Folder("elsewhere"));
}

TEST_F(InstallE2eTest, MovedTreeStillRunsThroughPathsAndLinks) {
  const std::string moved = folder_.path() + "/moved";
  ASSERT_EQ(std::rename(prefix_.c_str(), moved.c_str()), 0);
  ExpectDemoRuns("../moved/bin/asciidemo-fullscreen", Folder("elsewhere"));
  const std::string links = Folder("links");
  ASSERT_EQ(symlink((moved + "/bin/asciidemo").c_str(),
                    (links + "/asciidemo").c_str()),
            0);
  ExpectDemoRuns("./asciidemo", links);
}

TEST_F(InstallE2eTest, LauncherPassesFailuresThrough) {
  const std::string launch =
      "cd " + Quoted(Folder("elsewhere")) + " && SDL_VIDEODRIVER=none " +
      Quoted(prefix_ + "/bin/asciidemo") + " 2>&1 >/dev/null";
  // The program's own failure: no video device under that driver name.
  const Outcome noScreen = Shell(launch);
  EXPECT_EQ(noScreen.status, 1);
  EXPECT_NE(noScreen.output.find("asciidemo: cannot open the 640x480 screen"),
            std::string::npos)
      << noScreen.output;
  // The launcher's own failure: the sheet's folder is gone.
  ASSERT_EQ(std::rename((prefix_ + "/share/asciidemo").c_str(),
                        (prefix_ + "/share/gone").c_str()),
            0);
  const Outcome noFolder = Shell(launch);
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.output.find("asciidemo: no folder"), std::string::npos)
      << noFolder.output;
}

TEST_F(InstallE2eTest, PublicHeadersCompileOnTheirOwn) {
  for (const std::string& header : kPublicHeaders) {
    SCOPED_TRACE(header);
    const Outcome compile = Shell(
        "printf '#include \"%s\"\\n' " + Quoted(header) + " | " +
        ASCIIDEMO_CXX + " -std=c++17 -Wall -Wextra -Werror -fsyntax-only" +
        " -I " + Quoted(prefix_ + "/include/asciidemo") + " -x c++ - 2>&1");
    EXPECT_EQ(compile.status, 0) << compile.output;
  }
}

TEST_F(InstallE2eTest, ConsumerBuildsWithFindPackage) {
  ExpectConsumerDraws("", "-DCMAKE_PREFIX_PATH=" + Quoted(prefix_));
}

TEST_F(InstallE2eTest, ConsumerBuildsWithPkgConfig) {
  ExpectConsumerDraws("PKG_CONFIG_PATH=" + Quoted(prefix_ + "/lib/pkgconfig"),
                      "-DCONSUMER_PKG_CONFIG=ON");
}

TEST_F(InstallE2eTest, ManualPagesRenderWithoutWarnings) {
  struct Page {
    std::string name;                // the page's file in share/man/man6
    std::vector<std::string> words;  // some of what it must say
  };
  const std::vector<Page> pages = {
      {"asciidemo.6.gz",
       {"asciidemo-fullscreen", "font8x8.ppm", "Escape", "IMG error",
        "EXIT STATUS"}},
      {"asciidemo-fullscreen.6.gz", {"asciidemo-fullscreen", "Escape"}},
      {"asciidemo-play.6.gz",
       {"--fps N", "--scale S", "--fullscreen", "SIGINT", "EXIT STATUS"}},
      {"asciidemo-term.6.gz",
       {"--fps N", "--frames N", "SIGINT", "SIGTSTP", "CSI ? 2026 h",
        "EXAMPLES", "EXIT STATUS"}},
      {"asciidemo-record.6.gz",
       {"--delay CS", "--ppm DIR", "--start K", "--cast", "--cols C",
        "asciicast", "EXAMPLES", "EXIT STATUS"}},
      {"asciidemo-serve.6.gz",
       {"--listen ADDRESS:PORT", "--max-per-address N", "RFC 1073",
        "RFC 1091", "synchronized", "Goodbye from asciidemo-serve.",
        "asciidemo-serve.service", "SIGTERM", "EXAMPLES", "EXIT STATUS"}},
  };
  const std::string errors = folder_.path() + "/errors.txt";
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const std::string path = Quoted(prefix_ + "/share/man/man6/" + page.name);
    const Outcome groff =
        Shell("gzip -dc " + path + " | groff -man -ww -z 2>&1");
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.output, "");
    const Outcome shown =
        Shell("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l -P cat " + path +
              " 2>" + Quoted(errors));
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(ReadBytes(errors), "");
    for (const std::string& word : page.words) {
      EXPECT_NE(shown.output.find(word), std::string::npos) << word;
    }
    // The NAME line that whatis and apropos index.
    EXPECT_EQ(Shell("lexgrog " + path + " >/dev/null").status, 0);
  }
}

// systemd-analyze's verdict on a unit file: its output, or a skip where
// it cannot run.
#define EXPECT_UNIT_VERIFIES(unit)                                          \
  do {                                                                      \
    const Outcome verify = Shell("systemd-analyze verify --man=no " +       \
                                 Quoted(unit) + " 2>&1");                   \
    if (verify.output.find("Failed to") != std::string::npos) {             \
      GTEST_SKIP() << "systemd-analyze cannot run here: " << verify.output; \
    }                                                                       \
    EXPECT_EQ(verify.status, 0) << verify.output;                           \
    EXPECT_EQ(verify.output, "") << "no unknown or misspelt setting";       \
  } while (false)

TEST_F(InstallE2eTest, ServerUnitsPassSystemdAnalyze) {
  if (Shell("command -v systemd-analyze").status != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  // The user unit of the home prefix names the program installed there.
  const std::string userUnit =
      prefix_ + "/share/doc/asciidemo/examples/asciidemo-serve.service";
  EXPECT_NE(ReadBytes(userUnit).find("\nExecStart=" + prefix_ +
                                     "/bin/asciidemo-serve --listen "
                                     "127.0.0.1:2323\n"),
            std::string::npos);
  EXPECT_UNIT_VERIFIES(userUnit);

  // The system unit, installed as for /usr into a staging folder, names
  // /usr/bin/asciidemo-serve; here that program is the staged one.
  const std::string staged = Folder("staged");
  const Outcome install = Shell("DESTDIR=" + Quoted(staged) + " " +
                                ASCIIDEMO_CMAKE + " --install " +
                                Quoted(kBuildDir) + " --prefix /usr 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string installed =
      staged + "/usr/lib/systemd/system/asciidemo-serve.service";
  EXPECT_NE(ReadBytes(installed).find(
                "\nExecStart=/usr/bin/asciidemo-serve --listen "
                "127.0.0.1:2323\n"),
            std::string::npos);
  const std::string unit = folder_.path() + "/asciidemo-serve.service";
  const Outcome copy = Shell("sed 's#^ExecStart=/usr/bin/#ExecStart=" +
                             staged + "/usr/bin/#' " + Quoted(installed) +
                             " >" + Quoted(unit));
  ASSERT_EQ(copy.status, 0);
  EXPECT_UNIT_VERIFIES(unit);
  // The hardening, as systemd rates it (0 best, 10 worst).
  const Outcome security = Shell("systemd-analyze security --offline=yes " +
                                 Quoted(unit) + " 2>&1 | tail -1");
  const size_t at = security.output.find("exposure level for ");
  ASSERT_NE(at, std::string::npos) << security.output;
  const double exposure = std::strtod(
      security.output.c_str() + security.output.find(": ", at) + 2, nullptr);
  EXPECT_LT(exposure, 2.0) << security.output;
}

TEST_F(InstallE2eTest, FrontEndsPrintTheProjectVersion) {
  for (const char* program : {"asciidemo-play", "asciidemo-term",
                              "asciidemo-record", "asciidemo-serve"}) {
    SCOPED_TRACE(program);
    const Outcome version =
        Shell(Quoted(prefix_ + "/bin/" + program) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find(ASCIIDEMO_VERSION), std::string::npos)
        << version.output;
  }
}

TEST_F(InstallE2eTest, RecorderFindsTheInstalledSheetFromAMovedTree) {
  const std::string moved = folder_.path() + "/moved";
  ASSERT_EQ(std::rename(prefix_.c_str(), moved.c_str()), 0);
  const std::string elsewhere = Folder("elsewhere");  // holds no font sheet
  const std::string frames = Folder("elsewhere/frames");
  const Outcome record = Shell("cd " + Quoted(elsewhere) + " && " +
                               Quoted(moved + "/bin/asciidemo-record") +
                               " --frames 1 --ppm frames 2>&1");
  ASSERT_EQ(record.status, 0) << record.output;
  IMG* frame = IMGLoadPNM((frames + "/frame-00000.ppm").c_str());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(HasColour(frame)) << "a black frame: no font sheet";
  IMGFree(&frame);
}

TEST_F(InstallE2eTest, PlayerFindsTheInstalledSheetFromAMovedTree) {
  const std::string moved = folder_.path() + "/moved";
  ASSERT_EQ(std::rename(prefix_.c_str(), moved.c_str()), 0);
  const std::string elsewhere = Folder("elsewhere");  // holds no font sheet
  const Outcome play = Shell("cd " + Quoted(elsewhere) +
                             " && SDL_VIDEODRIVER=dummy " +
                             Quoted(moved + "/bin/asciidemo-play") +
                             " --frames 2 --fps 0 --scale 1 2>&1");
  EXPECT_EQ(play.status, 0) << play.output;
}

TEST_F(InstallE2eTest, BashCompletesEveryLongOptionOfEachProgram) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (!fs::exists(loader)) GTEST_SKIP() << "bash-completion is not installed";
  struct Program {
    std::string name;
    bool takesOptions;  // the SDL programs take no arguments at all
  };
  const std::vector<Program> programs = {
      {"asciidemo", false},      {"asciidemo-fullscreen", false},
      {"asciidemo-play", true},  {"asciidemo-term", true},
      {"asciidemo-record", true}, {"asciidemo-serve", true}};
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const std::string path = prefix_ + "/bin/" + program.name;
    // What bash offers after "<program> --", with the installed file loaded
    // as bash-completion loads it, one word a line, sorted: the function
    // the file registers, called as bash calls it (command, word, previous
    // word), or nothing when it registers none.
    const std::string complete = R"(
      . "$1" && . "$2" || exit 1
      registered=$(complete -p "$3") || exit 1
      function=$(sed -n 's/.* -F \([^ ]*\) .*/\1/p' <<<"$registered")
      COMP_WORDS=("$4" --); COMP_CWORD=1; COMP_LINE="$4 --"
      COMP_POINT=${#COMP_LINE}; COMPREPLY=()
      if [ -n "$function" ]; then "$function" "$4" -- "$4"; fi
      printf '%s\n' "${COMPREPLY[@]}" | sort -u)";
    const std::string offered =
        Shell("bash -c " + Quoted(complete) + " completion " + Quoted(loader) +
              " " +
              Quoted(prefix_ + "/share/bash-completion/completions/" +
                     program.name) +
              " " + program.name + " " + Quoted(path) + " 2>&1")
            .output;
    if (!program.takesOptions) {
      EXPECT_EQ(offered, "\n") << "offered " << offered;
      continue;
    }
    // Every long option the program's --help names.
    const std::string listed =
        Shell(Quoted(path) +
              " --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u")
            .output;
    ASSERT_NE(listed.find("--help\n"), std::string::npos) << listed;
    EXPECT_EQ(offered, listed);
  }
}

}  // namespace
