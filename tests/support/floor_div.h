// Test support: integer division rounded down and up, written here apart
// from the modules' own arithmetic, for reference formulas.
#pragma once

#include <cstdint>

// Floor of n / d for d > 0, n of either sign: the truncated quotient,
// stepped down when it lies above the true one.
inline int64_t FloorDiv(int64_t n, int64_t d) {
  const int64_t q = n / d;
  return q * d > n ? q - 1 : q;
}

// Ceiling of n / d for d > 0, n of either sign.
inline int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }
