#pragma once
// The renderer's noise source: a 32-bit linear congruential generator giving 15-bit values.
// Only the values' randomness matters, never which worker draws which value, so every
// worker band draws from a state of its own instead of sharing one behind a lock.

#include <cstdint>

struct NoiseState {
  uint32_t state = 1;
};

// Returns 0 .. 32767.
inline int32_t NextNoise(NoiseState& noise) {
  noise.state = noise.state * 1103515245u + 12345u;
  return static_cast<int32_t>((noise.state >> 16) & 0x7FFF);
}
