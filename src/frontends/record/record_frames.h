// record frames — one run's PPM frames (--ppm DIR). They are written into a
// private folder made inside the frame folder and moved in together once
// the whole run succeeded, when the earlier frames there are removed; until
// then the frame folder holds what it held before. Only names like
// frame-00000.ppm are touched, and a link so named is replaced, never
// written through.
#pragma once

#include <cstdint>  // int32_t, int64_t
#include <string>

#include "img/img.h"

// One run's PPM frames.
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
// False with message filled in, the folder as it was, this run's files
// removed and the signals as before, when something named like a frame is
// not a file or a move fails. Signals are held back while it runs, and on
// success they stay held (the frames are in place, so a signal must not end
// the process as if they were not): the caller ends the process with
// success.
bool RECFramesCommit(RECFrames* frames, std::string* message);

// Removes this run's frames, its private folder, and the frame folder
// when this run made it.
void RECFramesAbandon(RECFrames* frames);

// What RECFramesAbandon does, for a signal handler (only calls that are
// safe there).
void RECFramesRemovePending();
