// record — the parts of asciidemo-record, the program that writes the
// windowed demo's frames as an animated GIF or as PPM files: its command
// line, where it finds the font sheet and what it checks about it, the GIF
// palette and the streaming GIF writer, the output file that is only put in
// place once complete, and the PPM frames that are moved in together.
//
// The GIF side keeps two index frames (the previous and the current one),
// whatever the number of frames: memory does not grow with the recording.
// No switches. Depends on the img module, giflib and the C library.
#pragma once

#include <csignal>  // sigset_t
#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t, uint8_t
#include <cstdio>   // FILE
#include <string>

#include "img/img.h"

struct GifFileType;  // giflib's encoder state (gif_lib.h)

// ---- Options (record_options.cpp) -----------------------------------------

constexpr int32_t kRECDefaultFrames = 116;  // two laps of the logo's path
constexpr int32_t kRECMaxFrames = 1000000;  // more than five hours at 50 fps
constexpr int32_t kRECMaxStart = 1000000;   // frames skipped at most
constexpr int32_t kRECMinDelay = 2;    // hundredths of a second: 50 frames/s
constexpr int32_t kRECMaxDelay = 100;  // one frame per second
constexpr int32_t kRECDefaultDelay = kRECMinDelay;
constexpr size_t kRECMessageSize = 256;  // room for one refusal message

// What the command line asks for.
enum class RECAction {
  kRecord,   // write the frames
  kHelp,     // print the usage
  kVersion,  // print the version
};

// The parsed command line. Texts point into argv or to static data.
struct RECOptions {
  RECAction action;          // what to do; the rest matters for kRecord
  int32_t frames;            // frames written, 1 .. kRECMaxFrames
  int32_t start;             // frames composed but not written first
  int32_t delay;             // GIF frame delay, kRECMinDelay .. kRECMaxDelay
  const char* scrollText;    // kDEMOScrollTextWindowed or ...FullScreen
  const char* fontSheet;     // --font, or null for the default lookup
  const char* ppmDirectory;  // --ppm, or null to write a GIF
  const char* output;        // the GIF's path; null with --ppm
  char message[kRECMessageSize];  // why the command line was refused
};

// Reads argv[1 .. argc-1]: "--name VALUE" or "--name=VALUE" options, "--"
// ending them, and one operand. True with *options filled in; false with
// options->message saying what is wrong (the other fields then undefined).
// --help and --version win over everything after them and need no operand.
bool RECParseOptions(int argc, const char* const* argv, RECOptions* options);

// Prints the usage text to the stream.
void RECPrintUsage(FILE* stream, const char* program);

// ---- Font sheet lookup (record_options.cpp) -------------------------------

// The font sheet's name in the working directory and beneath the prefix the
// program is installed in.
constexpr const char* kRECFontSheetName = "font8x8.ppm";
constexpr const char* kRECInstalledFontDir = "/../share/asciidemo/";

// The font sheet to read: the requested one when not null; else
// kRECFontSheetName when it exists in the working directory; else the sheet
// installed beside the program, <executable's folder>/../share/asciidemo/.
std::string RECFontSheetPath(const char* requested,
                             const std::string& executable);

// This process's executable (/proc/self/exe); empty when unknown.
std::string RECExecutablePath();

// ---- Font sheet check (record_sheet.cpp) -----------------------------------

// Whether the sheet may be read: false with message filled in (one line
// naming the file) when it is not a regular file, or when its PNM header
// promises more pixels than the rest of the file can hold. A missing or
// unreadable file, or a header the image module refuses, passes: the
// reader reports those.
bool RECCheckSheet(const char* path, std::string* message);

// ---- Palette (record_gif.cpp) ----------------------------------------------

constexpr int32_t kRECMaxColours = 255;  // one GIF index stays transparent
constexpr uint32_t kRECColourMask = 0x00FFFFFFu;  // the 0x00RRGGBB a GIF keeps

// The colours a recording can hold, ascending, so black (0) comes first.
struct RECPalette {
  int32_t count;                     // colours in use, 1 .. kRECMaxColours
  uint32_t colours[kRECMaxColours];  // 0x00RRGGBB values, ascending
};

// The palette of every frame drawn from the sheet on black: black and each
// colour of the sheet (top bytes ignored). False when that makes more than
// kRECMaxColours colours, with *count set to how many it would be; the
// sheet must have pixels.
bool RECPaletteOf(const IMG* sheet, RECPalette* palette, int64_t* count);

// The palette index of the colour (top byte ignored); -1 when it is not in
// the palette.
int32_t RECPaletteIndex(const RECPalette* palette, uint32_t colour);

// ---- Changed rectangle (record_gif.cpp) ------------------------------------

// A rectangle of pixels; empty when width or height is 0.
struct RECRect {
  int32_t x;       // left column
  int32_t y;       // top row
  int32_t width;   // columns
  int32_t height;  // rows
};

// The smallest rectangle that holds every pixel in which two width × height
// index frames differ; empty (all fields 0) when they are equal.
RECRect RECChangedRect(const uint8_t* previous, const uint8_t* current,
                       int32_t width, int32_t height);

// ---- GIF writer (record_gif.cpp) -------------------------------------------

// Where the GIF's bytes go: returns how many of the count bytes it took.
using RECWriteFunction = size_t (*)(void* sink, const uint8_t* bytes,
                                    size_t count);

// A GIF89a being written frame by frame: one global palette, looping for
// ever; each frame after the first is the rectangle that changed, its
// unchanged pixels transparent, drawn over the previous frame (disposal
// "do not dispose").
struct RECGifWriter {
  GifFileType* gif;        // giflib's encoder (owned), null once closed
  RECWriteFunction write;  // the byte sink
  void* sink;              // passed to write
  int64_t bytes;           // bytes taken by the sink so far
  bool writeFailed;        // the sink took fewer bytes than given
  int32_t width;           // frame width in pixels
  int32_t height;          // frame height in pixels
  int32_t delay;           // frame delay in hundredths of a second
  int32_t frames;          // frames written so far
  int32_t transparent;     // palette index of unchanged pixels
  RECPalette palette;      // the global palette
  uint8_t* previous;       // index frame last written (owned)
  uint8_t* current;        // index frame being written (owned)
  uint8_t* line;           // one line of the changed rectangle (owned)
};

// Starts a GIF of width × height pixels with the palette and the delay:
// header, screen descriptor, palette and loop extension go to the sink.
// False, with everything released, when memory or the sink fails.
bool RECGifOpen(RECGifWriter* writer, int32_t width, int32_t height,
                const RECPalette* palette, int32_t delay,
                RECWriteFunction write, void* sink);

// Writes the image as the next frame. False when the image is not
// width × height, holds a colour outside the palette, or the sink fails;
// the writer must then be closed.
bool RECGifPutFrame(RECGifWriter* writer, const IMG* image);

// Ends the GIF (its trailer) and releases the writer. False when the
// trailer cannot be written or an earlier write failed.
bool RECGifClose(RECGifWriter* writer);

// A RECWriteFunction for a stdio stream (the sink is the FILE*).
size_t RECWriteToFile(void* sink, const uint8_t* bytes, size_t count);

// ---- Output file (record_output.cpp) ---------------------------------------

// A file the recorder writes. An output that exists and is not a regular
// file (a pipe, a device) is written directly, a terminal refused;
// otherwise the bytes go to a temporary file in the same folder, renamed
// over the output once complete, so an existing file is never left
// half-written. A link to an existing file keeps pointing to it and the
// file is replaced; a link to nothing gets the file it names made.
struct RECOutput {
  FILE* file;             // the stream to write, null when not open
  std::string path;       // the output as given, for messages
  std::string target;     // what the temporary file is renamed to (links
                          // followed, except by RECOutputOpenFresh);
                          // empty when direct
  std::string temporary;  // the temporary file's path; empty when direct
};

// Opens the output. False with message filled in (file untouched) when it
// cannot be opened or is a terminal.
bool RECOutputOpen(RECOutput* output, const char* path, std::string* message);

// Opens a new temporary file beside path whatever path is now; the commit
// renames it over path, replacing a file or a link there (never writing
// through a link). Messages name the file shown. False with message filled
// in when it cannot be made.
bool RECOutputOpenFresh(RECOutput* output, const char* path, const char* shown,
                        std::string* message);

// Flushes and closes the stream and, for a temporary file, moves it into
// place. False with message filled in, and the temporary file removed, when
// any step fails.
bool RECOutputCommit(RECOutput* output, std::string* message);

// Closes the stream and removes the temporary file, if any.
void RECOutputAbandon(RECOutput* output);

// The temporary file being written, for removal from a signal handler;
// empty (a zero first byte) when there is none.
const char* RECOutputPending();

// Holds back every signal while a file is made and recorded for the signal
// handler in one step; the mask before is kept in *old.
void RECHoldSignals(sigset_t* old);

// Lets the signals held back by RECHoldSignals through again.
void RECReleaseSignals(const sigset_t* old);

// ---- PPM frames (record_frames.cpp) ----------------------------------------

// One run's PPM frames. They are written into a private folder made inside
// the frame folder and moved in together once the whole run succeeded,
// when the earlier frames there are removed; until then the frame folder
// holds what it held before. Only names like frame-00000.ppm are touched.
struct RECFrames {
  std::string folder;   // the frame folder as given
  std::string staging;  // the private folder inside it; empty when none
  bool madeFolder;      // this run made the frame folder
  int32_t count;        // frames complete in the private folder
};

// The path of frame number index in the folder: folder/frame-00000.ppm.
std::string RECFrameName(const std::string& folder, int32_t index);

// The frame number that a file name (no folder part) stands for, as
// RECFrameName writes it; -1 for any other name.
int32_t RECFrameIndex(const char* name);

// Makes the frame folder when it is missing and the private folder in it.
// False with message filled in, nothing left behind.
bool RECFramesOpen(RECFrames* frames, const char* folder, std::string* message);

// Writes the image as the next frame and adds its size to *bytes. False
// with message naming the frame and the reason; RECFramesAbandon then.
bool RECFramesPut(RECFrames* frames, const IMG* image, int64_t* bytes,
                  std::string* message);

// Puts the run's frames in place of every file named like a frame in the
// folder (a file or a link; a link is replaced, never written through).
// False with message filled in, the folder as it was and this run's files
// removed, when something named like a frame is not a file or a move
// fails. Signals are held back while it runs.
bool RECFramesCommit(RECFrames* frames, std::string* message);

// Removes this run's frames, its private folder, and the frame folder
// when this run made it.
void RECFramesAbandon(RECFrames* frames);

// What RECFramesAbandon does, for a signal handler (only calls that are
// safe there).
void RECFramesRemovePending();
