// Test support: what an action prints on standard output, and the error
// reports it hands to the modules' report sink.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/util.h"

// Runs the action and returns everything it printed on standard output.
template <typename Action>
std::string CapturedStdout(Action action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The given line repeated count times: the output expected of count error
// reports.
inline std::string Repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// Runs the action with a report sink that collects every line it receives
// and returns them joined; the sink installed before is put back afterwards.
template <typename Action>
std::string CollectedReports(Action action) {
  std::string lines;
  const ERRSink collector = {
      [](void* context, const char* line) {
        *static_cast<std::string*>(context) += line;
      },
      &lines};
  const ERRSink previous = ERRSetSink(collector);
  action();
  ERRSetSink(previous);
  return lines;
}
