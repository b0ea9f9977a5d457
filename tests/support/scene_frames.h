// Test support: the windowed program's frames as the scene renders them,
// to compare with what a program shows, at any whole-number scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_scene.h"

// The first count frames of the windowed program, rendered here through
// the font sheet at sheetPath: each kDEMOScreenWidth × kDEMOScreenHeight
// pixels 0x00RRGGBB, row by row (also when an earlier test of this process
// moved the logo).
inline std::vector<std::vector<uint32_t>> WindowedFrames(
    int count, const std::string& sheetPath) {
  std::vector<std::vector<uint32_t>> frames;
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, sheetPath.c_str());
  DEMOInitScene(kDEMOScrollTextWindowed);
  DEMOSceneState()->logoXIndex = 0;
  DEMOSceneState()->logoYIndex = 0;
  const IMG* frame = DEMOSceneState()->frame;
  DEMOEnterLoop();
  for (int k = 0; k < count; ++k) {
    DEMONextFrame(nullptr);
    DEMORenderFrame();
    frames.emplace_back(
        frame->pixels,
        frame->pixels + size_t(kDEMOScreenWidth) * kDEMOScreenHeight);
  }
  DEMODoneFrame();
  return frames;
}

// How many pixels of a shown picture, scale times the frame's size, differ
// from the frame with each of its pixels a scale × scale block; every one
// when the sizes do not match.
inline size_t ScaledMismatches(const std::vector<uint32_t>& frame,
                               const std::vector<uint32_t>& shown,
                               int32_t scale) {
  const size_t width = size_t(kDEMOScreenWidth) * scale;
  const size_t height = size_t(kDEMOScreenHeight) * scale;
  if (frame.size() != size_t(kDEMOScreenWidth) * kDEMOScreenHeight ||
      shown.size() != width * height) {
    return shown.size() > frame.size() ? shown.size() : frame.size();
  }
  size_t wrong = 0;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint32_t want = frame[y / scale * kDEMOScreenWidth + x / scale];
      if (shown[y * width + x] != want) ++wrong;
    }
  }
  return wrong;
}

// Whether the screen (its rows as text) shows the logo whole: its seven
// rows one under the other at one column.
inline bool LogoWhole(const std::vector<std::string>& screen) {
  std::vector<std::string> logo;
  std::istringstream text(kDEMOLogo);
  for (std::string line; std::getline(text, line);) logo.push_back(line);
  for (size_t i = 0; i + logo.size() <= screen.size(); ++i) {
    for (size_t at = screen[i].find(logo[0]); at != std::string::npos;
         at = screen[i].find(logo[0], at + 1)) {
      bool all = true;
      for (size_t k = 1; all && k < logo.size(); ++k) {
        all = screen[i + k].compare(at, logo[k].size(), logo[k]) == 0;
      }
      if (all) return true;
    }
  }
  return false;
}
