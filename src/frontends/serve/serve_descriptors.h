// serve descriptors — the open-descriptor limit of a process that holds
// one socket per viewer: asciidemo-serve, and its benchmark's load
// generator.
#pragma once

#include <sys/resource.h>  // getrlimit, setrlimit

// Raises the soft limit on open descriptors to the hard limit; leaves it
// as it is when that fails.
inline void SERVERaiseDescriptorLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}
