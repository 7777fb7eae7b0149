#pragma once
// The renderer's noise source: a 32-bit linear congruential generator giving 15-bit values.
// Only the values' randomness matters, never which worker draws which value, so every
// worker band draws from a state of its own instead of sharing one behind a lock. A band's
// state is derived from a per-stage seed and the band index, so a stage run again with the same
// seed and band count draws the same values (tests rely on that).

#include <cstdint>

struct NoiseState {
  uint32_t state = 1;
};

// Returns 0 .. 32767.
inline int32_t NextNoise(NoiseState& noise) {
  noise.state = noise.state * 1103515245u + 12345u;
  return static_cast<int32_t>((noise.state >> 16) & 0x7FFF);
}

// The state after `draws` more values, without drawing them: the generator's step composed with
// itself by squaring, so a band can begin part-way through another's sequence.
inline NoiseState SkipNoise(NoiseState noise, uint64_t draws) {
  uint32_t multiplier = 1103515245u, increment = 12345u;  // one step: x -> m x + c
  uint32_t totalMultiplier = 1, totalIncrement = 0;
  for (; draws != 0; draws >>= 1) {
    if (draws & 1) {
      totalMultiplier *= multiplier;
      totalIncrement = totalIncrement * multiplier + increment;
    }
    increment *= multiplier + 1;  // the step applied twice: m^2 x + (m + 1) c
    multiplier *= multiplier;
  }
  return NoiseState{noise.state * totalMultiplier + totalIncrement};
}

// The state band `bandIndex` of a stage starts from. Neighbouring bands and neighbouring seeds
// must not start on overlapping stretches of the generator's sequence, so seed and band are
// scrambled by an integer hash (the murmur3 finalizer) rather than simply added.
inline NoiseState BandNoise(uint32_t seed, int32_t bandIndex) {
  uint32_t x = seed + 0x9E3779B9u * (static_cast<uint32_t>(bandIndex) + 1u);
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return NoiseState{x};
}

// Draws the seed of the next stage from the caller's own noise state, so that every frame's
// stages get fresh noise while a run from the same starting state repeats exactly.
inline uint32_t NextStageSeed(NoiseState& source) {
  NextNoise(source);
  return source.state;
}
