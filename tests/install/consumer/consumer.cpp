// consumer — draws a line of text through the font sheet of an installed
// asciidemo and saves the picture, then shows it on an SDL display (the
// library's link to SDL at work; the tests use SDL's dummy video driver).
// The library's error reports go to standard error through a report sink
// of its own.
//
//   consumer SHEET.ppm OUT.ppm TEXT
#include <cstdio>   // fprintf
#include <cstring>  // strlen

#include "font/font.h"
#include "img/img.h"
#include "sdldpy/sdldpy.h"
#include "util/util.h"

namespace {

constexpr int kGlyphSide = 8;  // glyph width, height and pitch in pixels
char gName[] = "consumer";     // what the reports on standard error start with

// Writes a report of the library on standard error after the name
// (context).
void reportOnStandardError(void* context, const char* line) {
  std::fprintf(stderr, "%s: %s", static_cast<const char*>(context), line);
}

}  // namespace

// 0 when the picture was drawn, saved and shown; 1 otherwise.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: consumer SHEET.ppm OUT.ppm TEXT\n");
    return 1;
  }
  ERRSetSink({reportOnStandardError, gName});
  FONT* font = FONTNew();
  font->glyphWidth = kGlyphSide;
  font->glyphHeight = kGlyphSide;
  font->sheet = IMGLoadPNM(argv[1]);
  IMG* picture = IMGNew();
  IMGResize(picture, static_cast<int>(std::strlen(argv[3])) * kGlyphSide,
            kGlyphSide);
  FONTDrawLine(font, argv[3], 0, 0, picture);
  bool ok = font->sheet != nullptr && IMGSavePNM(picture, argv[2]);
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, picture->width, picture->height);
  ok = ok && display != nullptr && display->width == picture->width;
  SDLDPYShowImage(display, picture);
  SDLDPYFree(&display);
  IMGFree(&picture);
  FONTFree(&font);
  return ok ? 0 : 1;
}
