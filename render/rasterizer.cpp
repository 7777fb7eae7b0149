#include "render/rasterizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "base/avx2_target.h"
#include "packing/sphere_list.h"
#include "render/raster_hierarchy.h"
#include "render/shown_spheres.h"
#include "render/sphere_groups.h"
#include "render/view_transform.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SFERION_RASTER_SSE2 1
#endif

namespace {

// Disc bounds are clamped before they become integers: a sphere zoomed to a billion pixels is
// still only drawn where the raster is, and the conversion never overflows.
inline float ClampBound(float x) { return std::clamp(x, -1e9f, 1e9f); }

inline int32_t Truncate(float x) { return static_cast<int32_t>(ClampBound(x)); }

// Round half to even, as the processor rounds by default.
inline int32_t RoundHalfEven(float x) {
#ifdef SFERION_RASTER_SSE2
  return _mm_cvtss_si32(_mm_set_ss(ClampBound(x)));
#else
  return static_cast<int32_t>(std::nearbyint(ClampBound(x)));
#endif
}

// With SSE the row bounds and the last column are rounded half up by truncating a shifted value
// in single precision; the two roundings differ only exactly half-way and below -10000.
template <bool kSseRounding>
inline int32_t RoundBound(float x) {
  if constexpr (kSseRounding) {
    return static_cast<int32_t>(ClampBound(x) + 10000.5f) - 10000;
  } else {
    return RoundHalfEven(x);
  }
}

// What one row of one sphere needs per pixel. The world offset of column c from the centre is
// c x step - viewX, computed afresh per pixel (not accumulated) so that the vector and scalar
// paths agree to the bit.
struct Span {
  float step;
  float viewX;
  float rowR2;      // radius^2 minus the squared world offset of the row
  float front;      // viewDepth - radius: no pixel of the sphere is nearer
  float viewDepth;
  float rimDepth;   // for pixels on or just outside the circle
};

// The span of a sphere at view position (viewX, viewDepth) of radius `radius`, its row's value
// rowR2 still to be set: what the drawing and the tests of what it would draw both start from.
inline Span SpanOf(float step, float viewX, float viewDepth, float radius) {
  return Span{step, viewX, 0, viewDepth - radius, viewDepth, viewDepth - kRimOffset};
}

// The depth of the sphere's surface at a pixel whose squared distance from the centre's axis
// leaves t = radius^2 - distance^2.
inline float SurfaceDepth(const Span& span, float t) {
  return t > 1e-8f ? span.viewDepth - std::sqrt(t) : span.rimDepth;
}

// With kTies the spheres come out of list order, and at equal depth the lower number keeps the
// pixel; a sphere whose front lies exactly at the pixel's depth may then still take it.
template <bool kTies, typename Entry>
inline void DrawPixel(const Span& span, Entry code, int32_t c, Entry* index, float* z) {
  // Otherwise the whole sphere lies behind this pixel.
  if (kTies ? !(span.front <= z[c]) : !(span.front < z[c])) return;
  const float wx = static_cast<float>(c) * span.step - span.viewX;
  const float surface = SurfaceDepth(span, span.rowR2 - wx * wx);
  // Strict: in list order, at equal depth the sphere drawn first keeps the pixel.
  if (surface < z[c] || (kTies && surface == z[c] && code < index[c])) {
    z[c] = surface;
    index[c] = code;
  }
}

#ifdef SFERION_RASTER_SSE2
// Blends the sphere's code into four index entries where `win` is set.
inline void StoreCodes(int32_t* index, __m128i win, __m128i code) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(index),
                   _mm_or_si128(_mm_and_si128(win, code), _mm_andnot_si128(win, old)));
}
inline void StoreCodes(int16_t* index, __m128i win, __m128i code) {
  const __m128i win16 = _mm_packs_epi32(win, win);
  const __m128i code16 = _mm_packs_epi32(code, code);
  const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(index));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(index),
                   _mm_or_si128(_mm_and_si128(win16, code16), _mm_andnot_si128(win16, old)));
}
inline void StoreCodes(int8_t* index, __m128i win, __m128i code) {
  const __m128i win16 = _mm_packs_epi32(win, win);
  const __m128i win8 = _mm_packs_epi16(win16, win16);
  const __m128i code16 = _mm_packs_epi32(code, code);
  const __m128i code8 = _mm_packs_epi16(code16, code16);
  int32_t oldBits;
  std::memcpy(&oldBits, index, sizeof oldBits);
  const __m128i old = _mm_cvtsi32_si128(oldBits);
  const int32_t newBits = _mm_cvtsi128_si32(
      _mm_or_si128(_mm_and_si128(win8, code8), _mm_andnot_si128(win8, old)));
  std::memcpy(index, &newBits, sizeof newBits);
}
#endif

// How a span is drawn: one pixel, four or eight at a time. All three give the same picture to
// the bit: every lane repeats DrawPixel's operations in the same order.
enum class Kernel { kScalar, kSse2, kAvx2 };

template <bool kTies, typename Entry>
void DrawSpanScalar(const Span& span, Entry code, int32_t colStart, int32_t colEnd,
                    Entry* index, float* z) {
  for (int32_t c = colStart; c <= colEnd; ++c) DrawPixel<kTies>(span, code, c, index, z);
}

// Of the lanes set in `equal`, where the sphere's depth equals the pixel's, those whose pixel
// shows a higher sphere number than `code`: ties are rare, and settled lane by lane.
template <typename Entry>
inline int32_t TiesWon(int32_t equal, Entry code, const Entry* index) {
  int32_t won = 0;
  for (; equal != 0; equal &= equal - 1) {
    const int32_t lane = __builtin_ctz(static_cast<uint32_t>(equal));
    if (code < index[lane]) won |= 1 << lane;
  }
  return won;
}

#ifdef SFERION_RASTER_SSE2
// Draws the four pixels from column c where `valid` is set; the others are rewritten unchanged,
// so all four must lie in a row of this band.
template <bool kTies, typename Entry>
inline void DrawFour(const Span& span, Entry code, int32_t c, __m128 valid, Entry* index,
                     float* z) {
  const __m128 depth = _mm_loadu_ps(z + c);
  const __m128 front = _mm_set1_ps(span.front);
  const __m128 inFront =
      _mm_and_ps(valid, kTies ? _mm_cmple_ps(front, depth) : _mm_cmplt_ps(front, depth));
  if (_mm_movemask_ps(inFront) == 0) return;  // the sphere lies behind all four pixels
  const __m128 column =
      _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3)));
  const __m128 wx =
      _mm_sub_ps(_mm_mul_ps(column, _mm_set1_ps(span.step)), _mm_set1_ps(span.viewX));
  const __m128 t = _mm_sub_ps(_mm_set1_ps(span.rowR2), _mm_mul_ps(wx, wx));
  const __m128 inner = _mm_cmpgt_ps(t, _mm_set1_ps(1e-8f));
  const __m128 sunk =
      _mm_sub_ps(_mm_set1_ps(span.viewDepth), _mm_sqrt_ps(_mm_max_ps(t, _mm_setzero_ps())));
  const __m128 surface =
      _mm_or_ps(_mm_and_ps(inner, sunk), _mm_andnot_ps(inner, _mm_set1_ps(span.rimDepth)));
  __m128 win = _mm_and_ps(inFront, _mm_cmplt_ps(surface, depth));
  if constexpr (kTies) {
    const int32_t equal = _mm_movemask_ps(_mm_and_ps(inFront, _mm_cmpeq_ps(surface, depth)));
    if (equal != 0) {
      const __m128i lanes = _mm_setr_epi32(1, 2, 4, 8);
      const __m128i won = _mm_and_si128(_mm_set1_epi32(TiesWon(equal, code, index + c)), lanes);
      win = _mm_or_ps(win, _mm_castsi128_ps(_mm_cmpeq_epi32(won, lanes)));
    }
  }
  if (_mm_movemask_ps(win) == 0) return;
  _mm_storeu_ps(z + c, _mm_or_ps(_mm_and_ps(win, surface), _mm_andnot_ps(win, depth)));
  StoreCodes(index + c, _mm_castps_si128(win), _mm_set1_epi32(code));
}

// Columns colStart .. colEnd, four at a time; columns up to rowLimit belong to the same row
// and band, so a last group that still fits the row is drawn masked rather than pixel by pixel.
template <bool kTies, typename Entry>
inline void DrawSpanSse2(const Span& span, Entry code, int32_t colStart, int32_t colEnd,
                         int32_t rowLimit, Entry* index, float* z) {
  int32_t c = colStart;
  const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  for (; c + 3 <= colEnd; c += 4) DrawFour<kTies>(span, code, c, all, index, z);
  if (c > colEnd) return;
  if (c + 3 <= rowLimit) {
    const __m128 valid = _mm_castsi128_ps(
        _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(colEnd - c + 1)));
    DrawFour<kTies>(span, code, c, valid, index, z);
    return;
  }
  DrawSpanScalar<kTies>(span, code, c, colEnd, index, z);
}
#endif

#ifdef SFERION_HAS_AVX2_TARGET
SFERION_TARGET_AVX2 inline void StoreCodes8(int32_t* index, __m256i win, int32_t code) {
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(index),
                      _mm256_blendv_epi8(old, _mm256_set1_epi32(code), win));
}
SFERION_TARGET_AVX2 inline void StoreCodes8(int16_t* index, __m256i win, int16_t code) {
  const __m128i win16 =
      _mm_packs_epi32(_mm256_castsi256_si128(win), _mm256_extracti128_si256(win, 1));
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(index),
                   _mm_blendv_epi8(old, _mm_set1_epi16(code), win16));
}
SFERION_TARGET_AVX2 inline void StoreCodes8(int8_t* index, __m256i win, int8_t code) {
  const __m128i win16 =
      _mm_packs_epi32(_mm256_castsi256_si128(win), _mm256_extracti128_si256(win, 1));
  const __m128i win8 = _mm_packs_epi16(win16, win16);
  const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(index));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(index),
                   _mm_blendv_epi8(old, _mm_set1_epi8(code), win8));
}

// SurfaceDepth at the eight columns from c of the span's row.
SFERION_TARGET_AVX2 inline __m256 SurfaceOfEight(const Span& span, int32_t c) {
  const __m256 column = _mm256_cvtepi32_ps(
      _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256 wx = _mm256_sub_ps(_mm256_mul_ps(column, _mm256_set1_ps(span.step)),
                                  _mm256_set1_ps(span.viewX));
  const __m256 t = _mm256_sub_ps(_mm256_set1_ps(span.rowR2), _mm256_mul_ps(wx, wx));
  const __m256 inner = _mm256_cmp_ps(t, _mm256_set1_ps(1e-8f), _CMP_GT_OQ);
  const __m256 sunk = _mm256_sub_ps(_mm256_set1_ps(span.viewDepth),
                                    _mm256_sqrt_ps(_mm256_max_ps(t, _mm256_setzero_ps())));
  return _mm256_blendv_ps(_mm256_set1_ps(span.rimDepth), sunk, inner);
}

template <bool kTies, typename Entry>
SFERION_TARGET_AVX2 inline void DrawEight(const Span& span, Entry code, int32_t c, __m256 valid,
                                          Entry* index, float* z) {
  const __m256 depth = _mm256_loadu_ps(z + c);
  const __m256 front = _mm256_set1_ps(span.front);
  const __m256 inFront = _mm256_and_ps(valid, kTies ? _mm256_cmp_ps(front, depth, _CMP_LE_OQ)
                                                    : _mm256_cmp_ps(front, depth, _CMP_LT_OQ));
  if (_mm256_movemask_ps(inFront) == 0) return;  // the sphere lies behind all eight pixels
  const __m256 surface = SurfaceOfEight(span, c);
  __m256 win = _mm256_and_ps(inFront, _mm256_cmp_ps(surface, depth, _CMP_LT_OQ));
  if constexpr (kTies) {
    const int32_t equal =
        _mm256_movemask_ps(_mm256_and_ps(inFront, _mm256_cmp_ps(surface, depth, _CMP_EQ_OQ)));
    if (equal != 0) {
      const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
      const __m256i won =
          _mm256_and_si256(_mm256_set1_epi32(TiesWon(equal, code, index + c)), lanes);
      win = _mm256_or_ps(win, _mm256_castsi256_ps(_mm256_cmpeq_epi32(won, lanes)));
    }
  }
  if (_mm256_movemask_ps(win) == 0) return;
  _mm256_storeu_ps(z + c, _mm256_blendv_ps(depth, surface, win));
  StoreCodes8(index + c, _mm256_castps_si256(win), code);
}

// Columns colStart .. colEnd, eight at a time, the rest as DrawSpanSse2 does it.
template <bool kTies, typename Entry>
SFERION_TARGET_AVX2 void DrawSpanAvx2(const Span& span, Entry code, int32_t colStart,
                                      int32_t colEnd, int32_t rowLimit, Entry* index, float* z) {
  int32_t c = colStart;
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  for (; c + 7 <= colEnd; c += 8) DrawEight<kTies>(span, code, c, all, index, z);
  if (c > colEnd) return;
  if (c + 7 <= rowLimit) {
    const __m256 valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(
        _mm256_set1_epi32(colEnd - c + 1), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    DrawEight<kTies>(span, code, c, valid, index, z);
    return;
  }
  DrawSpanSse2<kTies>(span, code, c, colEnd, rowLimit, index, z);
}
#endif

// Draws columns colStart .. colEnd of one row of a sphere that is not cut open.
template <Kernel kKernel, bool kTies, typename Entry>
inline void DrawSpan(const Span& span, Entry code, int32_t colStart, int32_t colEnd,
                     [[maybe_unused]] int32_t rowLimit, Entry* index, float* z) {
#ifdef SFERION_HAS_AVX2_TARGET
  if constexpr (kKernel == Kernel::kAvx2) {
    DrawSpanAvx2<kTies>(span, code, colStart, colEnd, rowLimit, index, z);
    return;
  }
#endif
#ifdef SFERION_RASTER_SSE2
  if constexpr (kKernel != Kernel::kScalar) {
    DrawSpanSse2<kTies>(span, code, colStart, colEnd, rowLimit, index, z);
    return;
  }
#endif
  DrawSpanScalar<kTies>(span, code, colStart, colEnd, index, z);
}

// Draws one row of a sphere larger than the cut distance: where its surface would come nearer
// than the cut plane the pixel shows the cut face, whatever an earlier sphere left in front of
// it; a pixel already showing another cut face goes to this one with probability one half.
template <typename Entry>
void DrawCutSpan(const Span& span, Entry code, float cutSquared, float cutDepth, int32_t colStart,
                 int32_t colEnd, Entry* index, float* z, NoiseState& noise) {
  const Entry cutCode = static_cast<Entry>(-code);
  for (int32_t c = colStart; c <= colEnd; ++c) {
    const float wx = static_cast<float>(c) * span.step - span.viewX;
    if (span.rowR2 > wx * wx + cutSquared) {
      if (index[c] < 0) {
        if (NextNoise(noise) & 1) index[c] = cutCode;
      } else {
        index[c] = cutCode;
        z[c] = cutDepth;
      }
      continue;
    }
    DrawPixel<false>(span, code, c, index, z);
  }
}

// Rows drawn together: all spheres of a segment of the list are drawn into one chunk of rows
// before the next chunk is begun, so that the chunk's depth and index rows stay in the
// processor's cache while the spheres overlap in them. Within a chunk the spheres keep their
// order, and segments are drawn in list order, so the picture is the one a sphere-by-sphere walk
// over the whole band would draw.
constexpr int32_t kChunkRows = 128;

// Spheres binned at a time: their discs, copied once per chunk they reach, are read in
// sequence while drawing, where looking each one up in the sphere list would miss the cache on
// nearly every sphere of a large packing; the segment bounds the copies' memory.
constexpr int32_t kSegmentSpheres = 1 << 16;

// The depth buffer of a band, summarised in squares of kTileSize pixels: the farthest depth in
// each, as it was when the summary was last taken. Depths only come nearer while spheres are
// drawn, except under a cut face, so a sphere whose nearest point lies at or behind the summary
// of every square its disc touches can draw no pixel; such spheres are not binned at all.
// Squares of four pixels keep the gaps between the front spheres, where depths lie far back,
// from spoiling the summary of as much around them as squares of eight do: at tens of
// millions of spheres about a tenth fewer discs are drawn behind what already covers them.
constexpr int32_t kTileSize = 4;
static_assert((kTileSize & (kTileSize - 1)) == 0, "the walks divide by it with a shift");
// Discs touching more squares than this are tested pixel by pixel as always.
constexpr int32_t kMaxTestedTiles = 64;
struct TileSummary {
  const float* farthest = nullptr;  // null while there is no summary
  const float* blocks = nullptr;    // the farthest of two squares by two, from each square on
  const float* wideBlocks = nullptr;  // the same of four squares by four
  int32_t across = 0;
  int32_t y0 = 0;  // first buffer row of the band
};

// Takes the summary of rows y0 .. y1 - 1, columns 0 .. pitch - 1.
void SummariseTiles(std::vector<float>& tiles, const float* depth, int32_t pitch, int32_t y0,
                    int32_t y1) {
  const int32_t across = (pitch + kTileSize - 1) / kTileSize;
  const int32_t down = (y1 - y0 + kTileSize - 1) / kTileSize;
  tiles.assign(static_cast<size_t>(across) * down, -INFINITY);
  for (int32_t y = y0; y < y1; ++y) {
    float* row = tiles.data() + static_cast<size_t>((y - y0) / kTileSize) * across;
    const float* z = depth + static_cast<int64_t>(y) * pitch;
    int32_t tile = 0;
#ifdef SFERION_RASTER_SSE2
    // Four squares at a time. The depths go first into the maximum, so that, as above, a depth
    // that is not a number leaves the summary as it was.
    static_assert(kTileSize == 4);
    for (; (tile + 4) * kTileSize <= pitch; tile += 4) {
      __m128 a = _mm_loadu_ps(z + tile * kTileSize), b = _mm_loadu_ps(z + tile * kTileSize + 4);
      __m128 c = _mm_loadu_ps(z + tile * kTileSize + 8);
      __m128 d = _mm_loadu_ps(z + tile * kTileSize + 12);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      __m128 m = _mm_loadu_ps(row + tile);
      m = _mm_max_ps(a, m);
      m = _mm_max_ps(b, m);
      m = _mm_max_ps(c, m);
      m = _mm_max_ps(d, m);
      _mm_storeu_ps(row + tile, m);
    }
#endif
    for (; tile < across; ++tile) {
      const int32_t end = std::min(pitch, (tile + 1) * kTileSize);
      float m = row[tile];
      for (int32_t c = tile * kTileSize; c < end; ++c) m = z[c] > m ? z[c] : m;
      row[tile] = m;
    }
  }
}

// The farthest depth of each block of two squares by two of the summary `tiles`, from the
// square it is kept at to the right and down (a block at the last column or row is narrower).
// From blocks of n squares by n, with `step` n, the same gives blocks of 2n by 2n.
void SummariseBlocks(std::vector<float>& blocks, const std::vector<float>& tiles, int32_t across,
                     int32_t step = 1) {
  const int32_t down = static_cast<int32_t>(tiles.size()) / across;
  blocks.resize(tiles.size());
  for (int32_t ty = 0; ty < down; ++ty) {
    const float* row = tiles.data() + static_cast<size_t>(ty) * across;
    const float* next = row + static_cast<size_t>(std::min(ty + step, down - 1) - ty) * across;
    float* out = blocks.data() + static_cast<size_t>(ty) * across;
    int32_t tx = 0;
#ifdef SFERION_RASTER_SSE2
    // Four blocks at a time where none is narrowed; maxps(b, a) is std::max(a, b), to the bit.
    const auto most = [](__m128 a, __m128 b) { return _mm_max_ps(b, a); };
    for (; tx + 3 + step <= across - 1; tx += 4) {
      _mm_storeu_ps(out + tx, most(most(_mm_loadu_ps(row + tx), _mm_loadu_ps(row + tx + step)),
                                   most(_mm_loadu_ps(next + tx), _mm_loadu_ps(next + tx + step))));
    }
#endif
    for (; tx < across; ++tx) {
      const int32_t right = std::min(tx + step, across - 1);
      out[tx] = std::max(std::max(row[tx], row[right]), std::max(next[tx], next[right]));
    }
  }
}

// Whether the disc (cx, cy, R) whose rows are firstRow .. lastRow (buffer rows) and whose
// nearest depth is `front` is hidden behind the summary; false when it touches too many squares.
// With kTies a disc whose front lies exactly at the summary's depth may still take a pixel.
template <bool kTies>
bool HiddenByTiles(const TileSummary& tiles, float cx, float R, int32_t firstRow,
                   int32_t lastRow, float front, int32_t originX, int32_t pitch) {
  // Every column a row of the disc can reach, with a pixel to spare for rounding.
  const int64_t left = int64_t{originX} + static_cast<int32_t>(std::floor(ClampBound(cx - R))) - 1;
  const int64_t right = int64_t{originX} + static_cast<int32_t>(std::ceil(ClampBound(cx + R))) + 1;
  if (right < 0 || left > pitch - 1) return true;  // beside the raster: nothing to draw
  const int32_t tx0 = static_cast<int32_t>(std::max<int64_t>(left, 0)) / kTileSize;
  const int32_t tx1 = static_cast<int32_t>(std::min<int64_t>(right, pitch - 1)) / kTileSize;
  const int32_t ty0 = (firstRow - tiles.y0) / kTileSize;
  const int32_t ty1 = (lastRow - tiles.y0) / kTileSize;
  if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) > kMaxTestedTiles) return false;
  for (int32_t ty = ty0; ty <= ty1; ++ty) {
    const float* row = tiles.farthest + static_cast<size_t>(ty) * tiles.across;
    for (int32_t tx = tx0; tx <= tx1; ++tx) {
      if (kTies ? front <= row[tx] : front < row[tx]) return false;
    }
  }
  return true;
}

#ifdef SFERION_HAS_AVX2_TARGET
// What the eight-at-a-time test below needs of a band and its summary.
struct SkipTest {
  const float* blocks;
  const float* wideBlocks;
  int32_t across;  // squares per summary row
  int32_t y0, y1;  // the band's buffer rows
  int32_t originX, originY, pitch;
  float cut;
};

// Floor and ceiling as integers, clamped first as ClampBound does so that they convert.
SFERION_TARGET_AVX2 inline __m256i FloorBound(__m256 x) {
  return _mm256_cvttps_epi32(_mm256_floor_ps(
      _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1e9f)), _mm256_set1_ps(1e9f))));
}
SFERION_TARGET_AVX2 inline __m256i CeilBound(__m256 x) {
  return _mm256_cvttps_epi32(_mm256_ceil_ps(
      _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1e9f)), _mm256_set1_ps(1e9f))));
}

// RoundBound lane by lane, for values the clamp of the bounds leaves as they are.
template <bool kSseRounding>
SFERION_TARGET_AVX2 inline __m256i RoundBoundOfEight(__m256 x) {
  if constexpr (kSseRounding) {
    return _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(x, _mm256_set1_ps(10000.5f))),
                            _mm256_set1_epi32(10000));
  } else {
    return _mm256_cvtps_epi32(x);  // RoundHalfEven
  }
}

// What the tests of eight discs below read of their view records, one field per register.
struct EightFields {
  __m256 viewDepth, screenX, screenY, screenRadius, radius;
  __m256 viewX, viewY;
};

// The fields of the eight records from `sphere` on.
SFERION_TARGET_AVX2 inline EightFields FieldsOfEight(const ViewSphere* sphere) {
  static_assert(sizeof(ViewSphere) == 8 * sizeof(float));
  // Eight records, one per register, turned into one field per register.
  const float* f = reinterpret_cast<const float*>(sphere);
  __m256 r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(f + 8 * i);
  __m256 t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  // u[i]: fields i and i + 4 of records 0-3 (u[0..3]) and 4-7 (u[4..7]), per 128-bit half.
  __m256 u[8];
  for (int half = 0; half < 2; ++half) {
    const __m256* h = t + 4 * half;
    u[4 * half + 0] = _mm256_shuffle_ps(h[0], h[2], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * half + 1] = _mm256_shuffle_ps(h[0], h[2], _MM_SHUFFLE(3, 2, 3, 2));
    u[4 * half + 2] = _mm256_shuffle_ps(h[1], h[3], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * half + 3] = _mm256_shuffle_ps(h[1], h[3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  static_assert(offsetof(ViewSphere, viewX) == 0 &&
                offsetof(ViewSphere, viewY) == 2 * sizeof(float) &&
                offsetof(ViewSphere, viewDepth) == 1 * sizeof(float) &&
                offsetof(ViewSphere, screenX) == 3 * sizeof(float) &&
                offsetof(ViewSphere, screenY) == 4 * sizeof(float) &&
                offsetof(ViewSphere, screenRadius) == 5 * sizeof(float) &&
                offsetof(ViewSphere, radius) == 6 * sizeof(float));
  return {_mm256_permute2f128_ps(u[1], u[5], 0x20), _mm256_permute2f128_ps(u[3], u[7], 0x20),
          _mm256_permute2f128_ps(u[0], u[4], 0x31), _mm256_permute2f128_ps(u[1], u[5], 0x31),
          _mm256_permute2f128_ps(u[2], u[6], 0x31), _mm256_permute2f128_ps(u[0], u[4], 0x20),
          _mm256_permute2f128_ps(u[2], u[6], 0x20)};
}

// Of eight spheres, from their records' fields, those BinSegment may leave out, as bits (bit i
// for sphere i): the ones the projection culled and, of those not cut open, the ones whose disc
// lies beside the band or the raster or behind the summary, and so draws no pixel. A disc is
// bounded by the columns HiddenByTiles reads and by the rows of its rounded row bounds,
// widened by one for that rounding. A box beside the band or the raster is left out whatever
// its size; behind the summary, only boxes of at most four squares each way are decided here.
// Discs left in, larger ones and any with a coordinate that is not a number go to the
// sphere-by-sphere test. Bit 8 + i is set when a disc of at most two squares each way was found
// in front of the summary; the sphere-by-sphere test of the summary is then not worth its
// time: it rules out few of these, and drawing a disc that wins no pixel changes nothing.
// kTies as for HiddenByTiles.
template <bool kTies>
SFERION_TARGET_AVX2 inline uint32_t SkippedOfEightFields(const SkipTest& test,
                                                         const EightFields& eight) {
  const __m256 viewDepth = eight.viewDepth, screenX = eight.screenX, screenY = eight.screenY;
  const __m256 screenRadius = eight.screenRadius, radius = eight.radius;
  const __m256 culled = _mm256_cmp_ps(screenRadius, _mm256_setzero_ps(), _CMP_EQ_OQ);

  // The disc's extremes, computed as BinSegment and HiddenByTiles compute them.
  const __m256 two = _mm256_set1_ps(2);
  const __m256 cx = _mm256_mul_ps(two, screenX);
  const __m256 cy = _mm256_mul_ps(two, screenY);
  const __m256 R = _mm256_mul_ps(two, screenRadius);
  const __m256 left = _mm256_sub_ps(cx, R), right = _mm256_add_ps(cx, R);
  const __m256 top = _mm256_sub_ps(cy, R), bottom = _mm256_add_ps(cy, R);
  const __m256 front = _mm256_sub_ps(viewDepth, radius);
  __m256 ordered = _mm256_and_ps(_mm256_cmp_ps(left, right, _CMP_ORD_Q),
                                 _mm256_cmp_ps(top, bottom, _CMP_ORD_Q));
  ordered = _mm256_and_ps(ordered, _mm256_cmp_ps(front, front, _CMP_ORD_Q));
  const __m256 whole = _mm256_cmp_ps(radius, _mm256_set1_ps(test.cut), _CMP_LE_OQ);

  const __m256i one = _mm256_set1_epi32(1);
  const __m256i col0 = _mm256_add_epi32(_mm256_sub_epi32(FloorBound(left), one),
                                        _mm256_set1_epi32(test.originX));
  const __m256i col1 = _mm256_add_epi32(_mm256_add_epi32(CeilBound(right), one),
                                        _mm256_set1_epi32(test.originX));
  const __m256i row0 = _mm256_add_epi32(_mm256_sub_epi32(FloorBound(top), one),
                                        _mm256_set1_epi32(test.originY));
  const __m256i row1 = _mm256_add_epi32(_mm256_add_epi32(CeilBound(bottom), one),
                                        _mm256_set1_epi32(test.originY));
  // Clipped to the band and the raster; an empty box means nothing to draw here.
  const __m256i firstCol = _mm256_max_epi32(col0, _mm256_setzero_si256());
  const __m256i lastCol = _mm256_min_epi32(col1, _mm256_set1_epi32(test.pitch - 1));
  const __m256i firstRow = _mm256_max_epi32(row0, _mm256_set1_epi32(test.y0));
  const __m256i lastRow = _mm256_min_epi32(row1, _mm256_set1_epi32(test.y1 - 1));
  const __m256i empty = _mm256_or_si256(_mm256_cmpgt_epi32(firstCol, lastCol),
                                        _mm256_cmpgt_epi32(firstRow, lastRow));

  const __m256i tx0 = _mm256_srai_epi32(firstCol, 2);
  const __m256i tx1 = _mm256_srai_epi32(lastCol, 2);
  const __m256i ty0 = _mm256_srai_epi32(_mm256_sub_epi32(firstRow, _mm256_set1_epi32(test.y0)), 2);
  const __m256i ty1 = _mm256_srai_epi32(_mm256_sub_epi32(lastRow, _mm256_set1_epi32(test.y0)), 2);
  static_assert(kTileSize == 4);
  const __m256i small = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(tx1, tx0), one),
                      _mm256_cmpgt_epi32(_mm256_sub_epi32(ty1, ty0), one)),
      _mm256_set1_epi32(-1));
  const __m256 decidable =
      _mm256_and_ps(_mm256_and_ps(ordered, whole), _mm256_castsi256_ps(small));
  const __m256 tested = _mm256_andnot_ps(_mm256_castsi256_ps(empty), decidable);

  // Whether the disc's front lies before the farthest depth of the block of two squares by two
  // from its first square, which holds every square of its box.
  const __m256i at =
      _mm256_add_epi32(_mm256_mullo_epi32(ty0, _mm256_set1_epi32(test.across)), tx0);
  const __m256 summary =
      _mm256_mask_i32gather_ps(_mm256_setzero_ps(), test.blocks, at, tested, 4);
  const __m256 seen = kTies ? _mm256_cmp_ps(front, summary, _CMP_LE_OQ)
                            : _mm256_cmp_ps(front, summary, _CMP_LT_OQ);
  const __m256 hidden = _mm256_andnot_ps(seen, tested);
  // Discs whose box reaches three or four squares each way, against the block of four squares
  // by four from their first square. Those it does not rule out go to the finer test.
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i wide = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(tx1, tx0), three),
                      _mm256_cmpgt_epi32(_mm256_sub_epi32(ty1, ty0), three)),
      _mm256_castps_si256(_mm256_and_ps(ordered, whole)));
  const __m256 wideTested = _mm256_andnot_ps(_mm256_or_ps(_mm256_castsi256_ps(empty), decidable),
                                             _mm256_castsi256_ps(wide));
  __m256 wideHidden = _mm256_setzero_ps();
  if (_mm256_movemask_ps(wideTested) != 0) {
    const __m256 wideSummary =
        _mm256_mask_i32gather_ps(_mm256_setzero_ps(), test.wideBlocks, at, wideTested, 4);
    const __m256 wideSeen = kTies ? _mm256_cmp_ps(front, wideSummary, _CMP_LE_OQ)
                                  : _mm256_cmp_ps(front, wideSummary, _CMP_LT_OQ);
    wideHidden = _mm256_andnot_ps(wideSeen, wideTested);
  }
  // Beside the band or the raster, whatever the disc's size.
  const __m256 beside = _mm256_and_ps(_mm256_castsi256_ps(empty), _mm256_and_ps(ordered, whole));
  const uint32_t skipped = static_cast<uint32_t>(_mm256_movemask_ps(
      _mm256_or_ps(_mm256_or_ps(culled, wideHidden), _mm256_or_ps(hidden, beside))));
  const uint32_t inView = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_and_ps(seen, tested)));
  return skipped | inView << 8;
}

// SkippedOfEightFields on the eight records from `sphere` on.
template <bool kTies>
SFERION_TARGET_AVX2 inline uint32_t SkippedOfEight(const SkipTest& test, const ViewSphere* sphere) {
  return SkippedOfEightFields<kTies>(test, FieldsOfEight(sphere));
}

// Eight group members turned and projected as RotateSphere and ProjectSphere do it, operation
// for operation, one field per register: the fields of their view records to the bit. A culled
// member gets screenRadius 0 and the rest of its screen fields as they come.
SFERION_TARGET_AVX2 inline EightFields TurnEightMembers(const GroupMember* members,
                                                         const ViewRotation& rot,
                                                         const Projection& p) {
  static_assert(sizeof(GroupMember) == 4 * sizeof(float));
  const float* f = reinterpret_cast<const float*>(members);
  const __m256 r0 = _mm256_loadu_ps(f), r1 = _mm256_loadu_ps(f + 8);
  const __m256 r2 = _mm256_loadu_ps(f + 16), r3 = _mm256_loadu_ps(f + 24);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  // Lanes hold members 0, 2, 4, 6, 1, 3, 5, 7 until put in order.
  const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256 x =
      _mm256_permutevar8x32_ps(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), inOrder);
  const __m256 y =
      _mm256_permutevar8x32_ps(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)), inOrder);
  const __m256 z =
      _mm256_permutevar8x32_ps(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), inOrder);
  const __m256 radius =
      _mm256_permutevar8x32_ps(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)), inOrder);
  const __m256 ca = _mm256_set1_ps(rot.cosAzimuth), sa = _mm256_set1_ps(rot.sinAzimuth);
  const __m256 ce = _mm256_set1_ps(rot.cosElevation), se = _mm256_set1_ps(rot.sinElevation);
  const __m256 cr = _mm256_set1_ps(rot.cosRoll), sr = _mm256_set1_ps(rot.sinRoll);
  const __m256 u = _mm256_add_ps(_mm256_mul_ps(x, ca), _mm256_mul_ps(y, sa));
  const __m256 v = _mm256_sub_ps(_mm256_mul_ps(y, ca), _mm256_mul_ps(x, sa));
  const __m256 w = _mm256_add_ps(_mm256_mul_ps(v, se), _mm256_mul_ps(z, ce));
  const __m256 viewDepth = _mm256_sub_ps(_mm256_mul_ps(v, ce), _mm256_mul_ps(z, se));
  const __m256 viewX = _mm256_add_ps(_mm256_mul_ps(u, cr), _mm256_mul_ps(w, sr));
  const __m256 viewY = _mm256_sub_ps(_mm256_mul_ps(w, cr), _mm256_mul_ps(u, sr));
  __m256 culled = _mm256_cmp_ps(radius, _mm256_set1_ps(p.smallestRadius), _CMP_LT_OQ);
  if (p.fogCull) {
    const __m256 shifted = _mm256_add_ps(viewDepth, _mm256_set1_ps(p.depthOffset));
    culled = _mm256_or_ps(culled, _mm256_cmp_ps(shifted, _mm256_set1_ps(p.fogLimit), _CMP_GT_OQ));
  }
  const __m256 scale = _mm256_set1_ps(p.scale);
  const __m256 half = _mm256_set1_ps(0.5f);
  return {viewDepth,
          _mm256_mul_ps(_mm256_mul_ps(viewX, scale), half),
          _mm256_mul_ps(_mm256_mul_ps(viewY, scale), half),
          _mm256_andnot_ps(culled, _mm256_mul_ps(_mm256_mul_ps(radius, scale), half)),
          radius,
          viewX,
          viewY};
}

// The view records' fields of eight spheres, a field an array, lane by lane.
struct EightRecords {
  alignas(32) float viewX[8], viewDepth[8], viewY[8], screenX[8], screenY[8],
      screenRadius[8], radius[8];
};

SFERION_TARGET_AVX2 inline void StoreEightRecords(const EightFields& eight, EightRecords& out) {
  _mm256_store_ps(out.viewX, eight.viewX);
  _mm256_store_ps(out.viewDepth, eight.viewDepth);
  _mm256_store_ps(out.viewY, eight.viewY);
  _mm256_store_ps(out.screenX, eight.screenX);
  _mm256_store_ps(out.screenY, eight.screenY);
  _mm256_store_ps(out.screenRadius, eight.screenRadius);
  _mm256_store_ps(out.radius, eight.radius);
}

// Lane i's view record, but for its colour.
inline ViewSphere RecordOfLane(const EightRecords& eight, int i) {
  ViewSphere sphere;
  sphere.viewX = eight.viewX[i];
  sphere.viewDepth = eight.viewDepth[i];
  sphere.viewY = eight.viewY[i];
  sphere.screenX = eight.screenX[i];
  sphere.screenY = eight.screenY[i];
  sphere.screenRadius = eight.screenRadius[i];
  sphere.radius = eight.radius[i];
  return sphere;
}
#endif

#ifdef SFERION_HAS_AVX2_TARGET
// The depths at buffer positions at[i] (first) and at[i] + 1 (second) for the eight lanes i.
// Eight pairs read as pairs cost less than two gathers of eight.
struct DepthPairs {
  __m256 first, second;
};
SFERION_TARGET_AVX2 inline DepthPairs DepthPairsOfEight(const float* depth, __m256i at) {
  alignas(32) int32_t from[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(from), at);
  int64_t pair[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&pair[i], depth + from[i], sizeof pair[i]);
  // Lanes 0, 1, 4, 5 in `even`'s pairs and 2, 3, 6, 7 in `odd`'s: taking the first and the
  // second floats of each pair from both puts the lanes back in order.
  const __m256 even = _mm256_castsi256_ps(_mm256_setr_epi64x(pair[0], pair[1], pair[4], pair[5]));
  const __m256 odd = _mm256_castsi256_ps(_mm256_setr_epi64x(pair[2], pair[3], pair[6], pair[7]));
  return {_mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0)),
          _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Of the eight discs set in `lanes`, those whose rows and columns, rounded as BinSegment and
// DrawBinnedDiscs round them, reach at most two pixels each way, and whose front lies behind
// the depth of each pixel they draw (at it, without kTies): they draw nothing, as depths only
// come nearer while discs are drawn. A row's pixels are those of its chord, found as
// FindSmallDiscRows finds them; most discs far below a pixel draw none at all. Discs further
// out than the clamp of the bounds reaches are kept.
template <bool kSseRounding, bool kTies>
SFERION_TARGET_AVX2 inline uint32_t BehindTheirPixels(const SkipTest& test, const float* depth,
                                                      const EightFields& eight, uint32_t lanes) {
  const __m256 two = _mm256_set1_ps(2);
  const __m256 cx = _mm256_mul_ps(two, eight.screenX);
  const __m256 cy = _mm256_mul_ps(two, eight.screenY);
  const __m256 R = _mm256_mul_ps(two, eight.screenRadius);
  const __m256 reach = _mm256_set1_ps(1e6f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 inReach = _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(cx, absMask), reach, _CMP_LT_OQ),
                    _mm256_cmp_ps(_mm256_and_ps(cy, absMask), reach, _CMP_LT_OQ)),
      _mm256_cmp_ps(R, _mm256_set1_ps(4.0f), _CMP_LT_OQ));
  // Rows as BinSegment bounds them, columns as the widest row's chord would round.
  const __m256i row0 = RoundBoundOfEight<kSseRounding>(_mm256_sub_ps(cy, R));
  const __m256i row1 = RoundBoundOfEight<kSseRounding>(_mm256_add_ps(cy, R));
  const __m256i col0 = _mm256_cvtps_epi32(_mm256_sub_ps(cx, R));  // RoundHalfEven
  const __m256i col1 = RoundBoundOfEight<kSseRounding>(_mm256_add_ps(cx, R));
  // In buffer rows and columns, clipped to the band and the raster.
  const __m256i originX = _mm256_set1_epi32(test.originX);
  const __m256i originY = _mm256_set1_epi32(test.originY);
  const __m256i firstRow =
      _mm256_max_epi32(_mm256_add_epi32(row0, originY), _mm256_set1_epi32(test.y0));
  const __m256i lastRow =
      _mm256_min_epi32(_mm256_add_epi32(row1, originY), _mm256_set1_epi32(test.y1 - 1));
  const __m256i firstCol = _mm256_max_epi32(_mm256_add_epi32(col0, originX), _mm256_setzero_si256());
  const __m256i lastCol =
      _mm256_min_epi32(_mm256_add_epi32(col1, originX), _mm256_set1_epi32(test.pitch - 1));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i small = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(lastRow, firstRow), one),
                      _mm256_cmpgt_epi32(_mm256_sub_epi32(lastCol, firstCol), one)),
      _mm256_castps_si256(inReach));
  const __m256i tested =
      _mm256_and_si256(small, _mm256_cmpgt_epi32(
                                  _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes)),
                                                   _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                                  _mm256_setzero_si256()));
  // A raster one pixel wide has no pair of pixels to read.
  if (_mm256_testz_si256(tested, tested) || test.pitch < 2) return 0;
  const __m256 front = _mm256_sub_ps(eight.viewDepth, eight.radius);
  const __m256 radiusSquared = _mm256_mul_ps(R, R);
  __m256 seen = _mm256_setzero_ps();
  for (int j = 0; j < 2; ++j) {
    const __m256i row = _mm256_add_epi32(firstRow, _mm256_set1_epi32(j));
    // The row's chord in buffer columns; a row that only grazes the disc draws nothing.
    const __m256 dy = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(row, originY)), cy);
    const __m256 d2 = _mm256_sub_ps(radiusSquared, _mm256_mul_ps(dy, dy));
    const __m256 h = _mm256_sqrt_ps(_mm256_max_ps(d2, _mm256_setzero_ps()));
    const __m256i chordStart = _mm256_max_epi32(
        _mm256_add_epi32(_mm256_cvtps_epi32(_mm256_sub_ps(cx, h)), originX),
        _mm256_setzero_si256());
    const __m256i chordEnd =
        _mm256_min_epi32(_mm256_add_epi32(RoundBoundOfEight<kSseRounding>(_mm256_add_ps(cx, h)),
                                          originX),
                         _mm256_set1_epi32(test.pitch - 1));
    const __m256i rowDrawn = _mm256_and_si256(
        _mm256_and_si256(tested, _mm256_castps_si256(
                                     _mm256_cmp_ps(d2, _mm256_setzero_ps(), _CMP_GT_OQ))),
        _mm256_andnot_si256(_mm256_cmpgt_epi32(row, lastRow), _mm256_set1_epi32(-1)));
    // Each lane's two pixels of the row are read as one pair, from the last pair of the row
    // for a disc at its last column; a lane whose row draws nothing reads the band's first
    // pair, so that no lane reads beyond its rows.
    const __m256i lastPair = _mm256_set1_epi32(test.pitch - 2);
    const __m256i atLastColumn = _mm256_cmpgt_epi32(firstCol, lastPair);
    const __m256i pairAt =
        _mm256_blendv_epi8(_mm256_set1_epi32(test.y0 * test.pitch),
                           _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(test.pitch)),
                                            _mm256_min_epi32(firstCol, lastPair)),
                           rowDrawn);
    const DepthPairs pairs = DepthPairsOfEight(depth, pairAt);
    const __m256 z[2] = {
        _mm256_blendv_ps(pairs.first, pairs.second, _mm256_castsi256_ps(atLastColumn)),
        pairs.second};
    for (int i = 0; i < 2; ++i) {
      const __m256i col = _mm256_add_epi32(firstCol, _mm256_set1_epi32(i));
      const __m256i drawn = _mm256_andnot_si256(
          _mm256_or_si256(_mm256_cmpgt_epi32(chordStart, col), _mm256_cmpgt_epi32(col, chordEnd)),
          rowDrawn);
      const __m256 inFront =
          kTies ? _mm256_cmp_ps(front, z[i], _CMP_LE_OQ) : _mm256_cmp_ps(front, z[i], _CMP_LT_OQ);
      seen = _mm256_or_ps(seen, _mm256_and_ps(inFront, _mm256_castsi256_ps(drawn)));
    }
  }
  return static_cast<uint32_t>(
      _mm256_movemask_ps(_mm256_andnot_ps(seen, _mm256_castsi256_ps(tested))));
}
#endif

// Where a band draws: buffer rows y0 .. y1 - 1, in chunkCount chunks of chunkRows, of a buffer
// `pitch` pixels wide whose pixel (originX, originY) is the render origin.
struct BandLayout {
  int32_t originX, originY, pitch, y0, y1, chunkRows, chunkCount;
  float step;  // world size of one raster pixel
  float cut;   // spheres larger than this are cut open
};

#ifdef SFERION_HAS_AVX2_TARGET
// The chords of rows rowFirst + i, i = 0 .. 7 (buffer rows less originY), of the disc
// (cx, cy, R), side by side, each as the row loop of DrawBinnedDiscs finds it one by one: its
// columns colStart .. colEnd, within the raster, and in `drawn` the rows up to rowLast that draw
// any. Only for discs the clamp of the bounds leaves as they are.
struct RowChords {
  __m256i colStart, colEnd, drawn;
};

template <bool kSseRounding>
SFERION_TARGET_AVX2 inline RowChords ChordsOfEightRows(float cx, float cy, float R,
                                                       int32_t rowFirst, int32_t rowLast,
                                                       const BandLayout& band) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  RowChords chords;
  const __m256 row = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(rowFirst), lane));
  const __m256 dy = _mm256_sub_ps(row, _mm256_set1_ps(cy));
  const __m256 d2 = _mm256_sub_ps(_mm256_set1_ps(R * R), _mm256_mul_ps(dy, dy));
  const __m256 h = _mm256_sqrt_ps(_mm256_max_ps(d2, _mm256_setzero_ps()));
  const __m256 centre = _mm256_set1_ps(cx);
  chords.colStart = _mm256_max_epi32(_mm256_cvtps_epi32(_mm256_sub_ps(centre, h)),
                                     _mm256_set1_epi32(-band.originX));
  chords.colEnd = _mm256_min_epi32(RoundBoundOfEight<kSseRounding>(_mm256_add_ps(centre, h)),
                                   _mm256_set1_epi32(band.pitch - 1 - band.originX));
  // A row that only grazes the disc, or whose chord lies beside the raster, draws nothing.
  chords.drawn = _mm256_and_si256(
      _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(d2, _mm256_setzero_ps(), _CMP_GT_OQ)),
                       _mm256_cmpgt_epi32(_mm256_add_epi32(chords.colEnd, _mm256_set1_epi32(1)),
                                          chords.colStart)),
      _mm256_cmpgt_epi32(_mm256_set1_epi32(rowLast - rowFirst + 1), lane));
  return chords;
}

// The rows of a disc a few pixels across, rowFirst + i for the bits i set in `rows`, and the
// columns each draws, starts[i] .. ends[i], all within eight columns from `first`.
struct SmallDiscRows {
  int rows;
  int32_t first;
  alignas(32) int32_t starts[8];
  alignas(32) int32_t ends[8];
};

// Finds the spans of rows rowFirst .. rowLast (buffer rows less originY, at most eight) of the
// disc (cx, cy, R), side by side, each as the row loop of DrawBinnedDiscs finds it one by one.
// Returns false for a disc of more rows or wider spans, or too far out for the clamp of the
// bounds to change nothing.
template <bool kSseRounding>
SFERION_TARGET_AVX2 inline bool FindSmallDiscRows(float cx, float cy, float R, int32_t rowFirst,
                                                  int32_t rowLast, const BandLayout& band,
                                                  SmallDiscRows& out) {
  if (rowLast - rowFirst >= 8 || !(R < 4.0f) || !(std::fabs(cx) < 1e6f) ||
      !(std::fabs(cy) < 1e6f)) {
    return false;
  }
  const RowChords chords = ChordsOfEightRows<kSseRounding>(cx, cy, R, rowFirst, rowLast, band);
  const __m256i colStart = chords.colStart, colEnd = chords.colEnd, drawn = chords.drawn;
  const int32_t rowLimit = band.pitch - 1 - band.originX;
  out.rows = _mm256_movemask_ps(_mm256_castsi256_ps(drawn));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.starts), colStart);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.ends), colEnd);
  // The first column and the last of the rows drawn, without a branch per row: the number of
  // rows changes from disc to disc.
  __m256i lo = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MAX), colStart, drawn);
  __m256i hi = _mm256_blendv_epi8(_mm256_set1_epi32(INT32_MIN), colEnd, drawn);
  lo = _mm256_min_epi32(lo, _mm256_permute2x128_si256(lo, lo, 1));
  hi = _mm256_max_epi32(hi, _mm256_permute2x128_si256(hi, hi, 1));
  lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
  hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
  lo = _mm256_min_epi32(lo, _mm256_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
  hi = _mm256_max_epi32(hi, _mm256_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
  const int32_t first = _mm256_cvtsi256_si32(lo);
  const int32_t last = _mm256_cvtsi256_si32(hi);
  out.first = first;
  return out.rows == 0 || (last - first <= 7 && first + 7 <= rowLimit);
}

// The columns from `found.first` on that row i draws.
SFERION_TARGET_AVX2 inline __m256i SmallDiscSpan(const SmallDiscRows& found, int i) {
  const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(found.first),
                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(found.starts[i]), column),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(found.ends[i] + 1), column));
}

// The span values rowR2 of rows rowFirst + i, i = 0 .. 7 (buffer rows less originY), of a
// sphere of radius `radius` whose centre lies at viewY, as DrawBinnedDiscs's row loop finds them.
SFERION_TARGET_AVX2 inline __m256 RowR2OfEight(float viewY, float radius, int32_t rowFirst,
                                               float step) {
  const __m256 row = _mm256_cvtepi32_ps(
      _mm256_add_epi32(_mm256_set1_epi32(rowFirst), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  const __m256 wz = _mm256_sub_ps(_mm256_mul_ps(row, _mm256_set1_ps(step)), _mm256_set1_ps(viewY));
  return _mm256_sub_ps(_mm256_set1_ps(radius * radius), _mm256_mul_ps(wz, wz));
}

// Whether the disc (cx, cy, R) of `sphere`, a few pixels across, may take any pixel it would
// draw, rows firstRow .. lastRow (buffer rows): 1 when its surface there, as DrawEight finds
// it, lies before the pixel's depth (at it, with kTies, where the lower number decides), 0 when
// it lies behind them all and so draws nothing, as depths only come nearer while discs are
// drawn, -1 when the disc is too large to tell. The rows' fronts are tested first: most discs
// lie wholly behind.
template <bool kSseRounding, bool kTies>
SFERION_TARGET_AVX2 inline int SmallDiscMayDraw(const ViewSphere& sphere, float cx, float cy,
                                                float R, int32_t firstRow, int32_t lastRow,
                                                const BandLayout& band, const float* depth) {
  SmallDiscRows found;
  const int32_t rowFirst = firstRow - band.originY;
  if (!FindSmallDiscRows<kSseRounding>(cx, cy, R, rowFirst, lastRow - band.originY, band,
                                       found)) {
    return -1;
  }
  Span span = SpanOf(band.step, sphere.viewX, sphere.viewDepth, sphere.radius);
  const __m256 nearest = _mm256_set1_ps(span.front);
  alignas(32) float rowR2[8];
  bool rowValues = false;
  for (int rows = found.rows; rows != 0; rows &= rows - 1) {
    const int i = __builtin_ctz(static_cast<unsigned>(rows));
    const float* z = depth + (int64_t{firstRow} + i) * band.pitch + band.originX + found.first;
    const __m256 pixels = _mm256_loadu_ps(z);
    const __m256 inFront =
        _mm256_and_ps(_mm256_castsi256_ps(SmallDiscSpan(found, i)),
                      _mm256_cmp_ps(nearest, pixels, kTies ? _CMP_LE_OQ : _CMP_LT_OQ));
    if (_mm256_movemask_ps(inFront) == 0) continue;
    if (!rowValues) {
      _mm256_store_ps(rowR2, RowR2OfEight(sphere.viewY, sphere.radius, rowFirst, band.step));
      rowValues = true;
    }
    span.rowR2 = rowR2[i];
    const __m256 surface = SurfaceOfEight(span, found.first);
    const __m256 nearer =
        _mm256_and_ps(inFront, _mm256_cmp_ps(surface, pixels, kTies ? _CMP_LE_OQ : _CMP_LT_OQ));
    if (_mm256_movemask_ps(nearer) != 0) return 1;
  }
  return 0;
}

// Draws rows rowFirst .. rowLast (buffer rows less originY, at most eight) of a disc that is not
// cut open, where the spans of all its rows lie within eight columns of the raster, each row as
// one masked group of eight from the leftmost span's first column. Most discs of a large packing
// are a few pixels across, and their rows' own bounds cost more than their pixels. Returns
// false, having drawn nothing, for any other disc.
template <bool kSseRounding, bool kTies, typename Entry>
SFERION_TARGET_AVX2 inline bool DrawSmallDisc(const DrawDisc& disc, Span span, Entry code,
                                              int32_t rowFirst, int32_t rowLast,
                                              const BandLayout& band, Entry* plane,
                                              float* depth) {
  SmallDiscRows found;
  if (!FindSmallDiscRows<kSseRounding>(disc.cx, disc.cy, disc.R, rowFirst, rowLast, band,
                                       found)) {
    return false;
  }
  if (found.rows == 0) return true;
  alignas(32) float rowR2[8];
  _mm256_store_ps(rowR2, RowR2OfEight(disc.viewY, disc.radius, rowFirst, band.step));
  for (int rows = found.rows; rows != 0; rows &= rows - 1) {
    const int i = __builtin_ctz(static_cast<unsigned>(rows));
    span.rowR2 = rowR2[i];
    const int64_t rowBase = (int64_t{band.originY} + rowFirst + i) * band.pitch + band.originX;
    DrawEight<kTies>(span, code, found.first, _mm256_castsi256_ps(SmallDiscSpan(found, i)),
                     plane + rowBase, depth + rowBase);
  }
  return true;
}
#endif

#ifdef SFERION_HAS_AVX2_TARGET
// Rows rowFirst + i (buffer rows less originY), i = 0 .. 7 up to rowLast, of a disc that is
// not cut open, as ChordsOfEightRows finds them: bit i of `rows` is set where row i draws,
// columns starts[i] .. ends[i], with rowR2[i] its span's. A disc dozens of rows high spends more on
// its rows' bounds, one square root and two roundings each, than on its pixels; eight rows at a
// time cost about what one did.
struct DiscRowSpans {
  int rows;
  alignas(32) int32_t starts[8];
  alignas(32) int32_t ends[8];
  alignas(32) float rowR2[8];
};

template <bool kSseRounding>
SFERION_TARGET_AVX2 inline void FindDiscRowSpans(const DrawDisc& disc, int32_t rowFirst,
                                                 int32_t rowLast, const BandLayout& band,
                                                 DiscRowSpans& out) {
  const RowChords chords =
      ChordsOfEightRows<kSseRounding>(disc.cx, disc.cy, disc.R, rowFirst, rowLast, band);
  out.rows = _mm256_movemask_ps(_mm256_castsi256_ps(chords.drawn));
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.starts), chords.colStart);
  _mm256_store_si256(reinterpret_cast<__m256i*>(out.ends), chords.colEnd);
  _mm256_store_ps(out.rowR2, RowR2OfEight(disc.viewY, disc.radius, rowFirst, band.step));
}

// Draws rows rowFirst .. rowLast of a disc that is not cut open eight rows at a time, as the
// row loop of DrawBinnedDiscs draws them. Returns false, having drawn nothing, for a disc too
// far out for the clamp of the bounds to leave its rows' values as they are.
template <bool kSseRounding, bool kTies, typename Entry>
SFERION_TARGET_AVX2 inline bool DrawDiscRows(const DrawDisc& disc, Span span, Entry code,
                                             int32_t rowFirst, int32_t rowLast,
                                             const BandLayout& band, Entry* plane, float* depth) {
  if (!(std::fabs(disc.cx) < 1e6f) || !(std::fabs(disc.cy) < 1e6f) || !(disc.R < 1e6f)) {
    return false;
  }
  DiscRowSpans found;
  for (int32_t from = rowFirst; from <= rowLast; from += 8) {
    FindDiscRowSpans<kSseRounding>(disc, from, rowLast, band, found);
    for (int rows = found.rows; rows != 0; rows &= rows - 1) {
      const int i = __builtin_ctz(static_cast<unsigned>(rows));
      span.rowR2 = found.rowR2[i];
      const int64_t rowBase = (int64_t{band.originY} + from + i) * band.pitch + band.originX;
      DrawSpanAvx2<kTies>(span, code, found.starts[i], found.ends[i], band.pitch - 1 - band.originX,
                          plane + rowBase, depth + rowBase);
    }
  }
  return true;
}
#endif

// Which spheres of a segment BinSegment looks at: all of them in list order (or the groups the
// hierarchy left in), only those the band showed last time, all the others, or all the others
// group by group.
enum class Order { kList, kShown, kNotShown, kGroups };

// What BinSegment needs to take the spheres group by group: the groups, the rotation and the
// projection that made the view records, and the band's placement and summary for the boxes.
struct GroupPass {
  const SphereGroups* groups;
  BoxTurn turn;
  BandPlacement placement;
  const DepthPyramid* pyramid;
  ViewRotation rotation;
  Projection projection;
};

// Of the eight spheres from index i (number i + 1) on, as bits, those set in `bits`.
inline uint32_t BitsOfEight(const uint64_t* bits, int64_t words, int64_t i) {
  const int64_t word = i >> 6;
  const int32_t shift = static_cast<int32_t>(i & 63);
  uint64_t eight = bits[word] >> shift;
  if (shift > 56 && word + 1 < words) eight |= bits[word + 1] << (64 - shift);
  return static_cast<uint32_t>(eight & 0xffu);
}

// Bins the discs of spheres first .. last (numbers) that reach the band's rows by chunk, in
// list order, leaving out those the summary shows hidden: with Order::kList all of them, or
// only the groups of eight set in `candidates` when it is given; with Order::kNotShown all but
// those set in `shown`, testing the summary as the ties of drawing out of list order need; with
// Order::kShown the spheres at positions first .. last of bins.shownNumbers; with
// Order::kGroups, of the groups of quads first .. last of `pass`, those whose box may draw, and
// of their spheres all but those set in `shown`, turned and projected from the groups' copies
// (for lists without a sphere larger than the cut distance only). Once a sphere cut open by
// the near plane has been binned, the summary no longer holds for the spheres after it: its cut
// face may push depths back. Returns whether that happened. Given the band's depths, drawn
// out of list order, a small disc is left out when it lies behind every pixel it covers.
template <bool kSseRounding, Kernel kKernel, Order kOrder>
bool BinSegment(RasterBandScratch& bins, const SphereList& spheres, int32_t first, int32_t last,
                const BandLayout& band, TileSummary tiles, const uint64_t* candidates,
                const uint64_t* shown, const GroupPass* pass = nullptr,
                [[maybe_unused]] const float* depth = nullptr) {
  constexpr bool kTies = kOrder != Order::kList;
  const int32_t originX = band.originX, originY = band.originY, pitch = band.pitch;
  const int32_t y0 = band.y0, y1 = band.y1;
  // The lists keep their memory from segment to segment and frame to frame.
  if (bins.chunkDiscs.size() < static_cast<size_t>(band.chunkCount)) {
    bins.chunkDiscs.resize(static_cast<size_t>(band.chunkCount));
  }
  for (std::vector<DrawDisc>& chunk : bins.chunkDiscs) chunk.clear();
  bins.binned = 0;
  bool cutOpen = false;
  auto consider = [&](int32_t number, const ViewSphere& sphere, bool inView) {
    if (sphere.screenRadius == 0) return;  // culled by the projection

    // The disc in raster pixels; skip it unless it reaches the band's rows.
    const float cy = 2 * sphere.screenY;
    const float R = 2 * sphere.screenRadius;
    if (int64_t{Truncate(cy + R)} + originY < int64_t{y0} - 2 ||
        int64_t{Truncate(cy - R)} + originY > int64_t{y1} + 2) {
      return;
    }
    const int32_t rowStart = std::max(RoundBound<kSseRounding>(cy - R), y0 - originY);
    const int32_t lastRow = RoundBound<kSseRounding>(cy + R);
    const int32_t rowEnd = int64_t{originY} + lastRow < y1 ? lastRow : y1 - 1 - originY;
    if (rowEnd < rowStart) return;  // a negative radius, or the disc ends outside the band

    const int32_t firstRow = originY + rowStart;
    const int32_t endRow = originY + rowEnd;
    const float cx = 2 * sphere.screenX;
    if (sphere.radius > band.cut) {
      cutOpen = true;
      tiles.farthest = nullptr;
    } else if (!inView && tiles.farthest != nullptr &&
               HiddenByTiles<kTies>(tiles, cx, R, firstRow, endRow,
                                    sphere.viewDepth - sphere.radius, originX, pitch)) {
      return;
    }
#ifdef SFERION_HAS_AVX2_TARGET
    // Out of list order, most small discs that pass the summary still lie behind every pixel
    // they cover: the depths themselves tell, for less than binning and drawing them costs.
    else if (kKernel == Kernel::kAvx2 && depth != nullptr &&
             SmallDiscMayDraw<kSseRounding, kTies>(sphere, cx, cy, R, firstRow, endRow, band,
                                                   depth) == 0) {
      return;
    }
#endif
    const DrawDisc disc{
        cx,     cy,       R,     sphere.viewX, sphere.viewY, sphere.viewDepth, sphere.radius,
        number, firstRow, endRow};
    const int32_t lastChunk = (endRow - y0) / band.chunkRows;
    for (int32_t chunk = (firstRow - y0) / band.chunkRows; chunk <= lastChunk; ++chunk) {
      bins.chunkDiscs[static_cast<size_t>(chunk)].push_back(disc);
    }
    ++bins.binned;
  };
  int32_t number = first;
#ifdef SFERION_HAS_AVX2_TARGET
  [[maybe_unused]] const SkipTest test{tiles.blocks, tiles.wideBlocks, tiles.across, y0, y1,
                                       originX, originY, pitch, band.cut};
#endif
  const int64_t shownWords = (int64_t{spheres.sphereCount} + 63) / 64;
  if constexpr (kOrder == Order::kShown) {
    // These lie scattered over the list: their records are asked for a stretch ahead.
    constexpr int32_t kAhead = 16;
    const int32_t* const numbers = bins.shownNumbers.data();
    for (int32_t i = first; i <= last; ++i) {
      if (i + kAhead <= last) __builtin_prefetch(&spheres.viewSpheres[numbers[i + kAhead] - 1]);
      consider(numbers[i], spheres.viewSpheres[numbers[i] - 1], false);
    }
    number = last + 1;
  }
  if constexpr (kOrder == Order::kGroups) {
    const SphereGroups& groups = *pass->groups;
    const int32_t* const order = groups.order.data();
    const GroupMember* const members = groups.members.data();
    auto isShown = [&](int32_t n) { return (shown[(n - 1) >> 6] >> ((n - 1) & 63) & 1) != 0; };
    // A member's view record as the rotation and the projection made it.
    auto recordOf = [&](int32_t at) {
      ViewSphere sphere;
      sphere.radius = members[at].radius;
      RotateSphere(members[at].centre, pass->rotation, sphere);
      ProjectSphere(sphere, pass->projection);
      return sphere;
    };
    // A member its tests leave in is still passed over when the band drew it first. Its bit
    // lies anywhere in the list-long array of them, so the bits of the members eight tests
    // leave in are asked for while the next eight are tested, and read after that.
#ifdef SFERION_HAS_AVX2_TARGET
    uint32_t waiting = 0, waitingInView = 0;
    int32_t waitingAt = 0;
    // Their records, as the tests turned and projected them.
    EightRecords waitingRecords{};
    auto considerWaiting = [&] {
      for (; waiting != 0; waiting &= waiting - 1) {
        const int32_t lane = __builtin_ctz(waiting);
        if (!isShown(order[waitingAt + lane])) {
          consider(order[waitingAt + lane], RecordOfLane(waitingRecords, lane),
                   (waitingInView >> lane & 1) != 0);
        }
      }
    };
#endif
    // The groups of a quad whose boxes may draw; their members are asked for while the quad
    // before is worked through, as the groups left in lie apart in the arrays.
    auto groupsToOpen = [&](int32_t q) {
      const GroupQuad& quad = groups.quads[q];
      const int lanes = GroupsThatMayDraw(quad, pass->turn, pass->placement, *pass->pyramid);
      for (int each = lanes; each != 0; each &= each - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(each));
        const char* copies = reinterpret_cast<const char*>(members + quad.first[k]);
        const char* numbers = reinterpret_cast<const char*>(order + quad.first[k]);
        const auto count = static_cast<size_t>(quad.count[k]);
        for (size_t line = 0; line < count * sizeof(GroupMember); line += 64) {
          __builtin_prefetch(copies + line);
        }
        for (size_t line = 0; line < count * sizeof(int32_t); line += 64) {
          __builtin_prefetch(numbers + line);
        }
      }
      return lanes;
    };
    // Quads under a box of the level above that lies beside the band or behind what is drawn
    // are passed over with it.
    std::array<int32_t, 4 * kQuadsALane> open;
    for (int32_t g = first / (4 * kQuadsALane); g <= last / (4 * kQuadsALane); ++g) {
      const GroupQuad& above = groups.quadGroups[g];
      // The level above is asked for two boxes ahead, the quads under a box all at once:
      // they are read one after another, each a miss in the cache otherwise.
      if (g + 2 <= last / (4 * kQuadsALane)) {
        const char* ahead = reinterpret_cast<const char*>(&groups.quadGroups[g + 2]);
        for (size_t line = 0; line < sizeof(GroupQuad); line += 64)
          __builtin_prefetch(ahead + line);
      }
      int32_t opened = 0;
      for (int lanes = GroupsThatMayDraw(above, pass->turn, pass->placement, *pass->pyramid);
           lanes != 0; lanes &= lanes - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(lanes));
        for (int32_t q = std::max(above.first[k], first);
             q < std::min(above.first[k] + above.count[k], last + 1); ++q) {
          open[opened++] = q;
        }
      }
      for (int32_t i = 0; i < opened; ++i) {
        const char* quad = reinterpret_cast<const char*>(&groups.quads[open[i]]);
        for (size_t line = 0; line < sizeof(GroupQuad); line += 64) __builtin_prefetch(quad + line);
      }
      int nextLanes = opened > 0 ? groupsToOpen(open[0]) : 0;
      for (int32_t i = 0; i < opened; ++i) {
        const GroupQuad& quad = groups.quads[open[i]];
        const int quadLanes = nextLanes;
        if (i + 1 < opened) nextLanes = groupsToOpen(open[i + 1]);
        for (int lanes = quadLanes; lanes != 0; lanes &= lanes - 1) {
          const int k = __builtin_ctz(static_cast<unsigned>(lanes));
          const int32_t end = quad.first[k] + quad.count[k];
          int32_t at = quad.first[k];
#ifdef SFERION_HAS_AVX2_TARGET
          if constexpr (kKernel == Kernel::kAvx2) {
            for (; at + 8 <= end && tiles.farthest != nullptr; at += 8) {
              const EightFields eight =
                  TurnEightMembers(members + at, pass->rotation, pass->projection);
              const uint32_t found = SkippedOfEightFields<kTies>(test, eight);
              uint32_t keep = ~found & 0xffu;
              if (keep != 0 && depth != nullptr) {
                keep &= ~BehindTheirPixels<kSseRounding, kTies>(test, depth, eight, keep);
              }
              for (uint32_t ask = keep; ask != 0; ask &= ask - 1) {
                __builtin_prefetch(&shown[(order[at + __builtin_ctz(ask)] - 1) >> 6]);
              }
              considerWaiting();
              waiting = keep;
              waitingInView = found >> 8;
              waitingAt = at;
              if (keep != 0) StoreEightRecords(eight, waitingRecords);
            }
          }
#endif
          for (; at < end; ++at) {
            if (!isShown(order[at])) consider(order[at], recordOf(at), false);
          }
        }
      }
    }
#ifdef SFERION_HAS_AVX2_TARGET
    considerWaiting();
#endif
    number = last + 1;
  }
  if (kOrder == Order::kList && candidates != nullptr) {
    // Only the groups of eight list neighbours that hold a candidate: the segment starts on a
    // word of the candidate bits.
    const int64_t lastWord = (last - 1) >> 9;
    for (int64_t word = (first - 1) >> 9; word <= lastWord; ++word) {
      // The records of the next word's groups are fetched while this word's are tested.
      if (word < lastWord) {
        for (uint64_t ahead = candidates[word + 1]; ahead != 0; ahead &= ahead - 1) {
          const char* group = reinterpret_cast<const char*>(
              &spheres.viewSpheres[(word + 1) * 512 + __builtin_ctzll(ahead) * 8]);
          for (int line = 0; line < 4; ++line) __builtin_prefetch(group + 64 * line);
        }
      }
      for (uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
        const auto base = static_cast<int32_t>((word * 64 + __builtin_ctzll(bits)) * 8 + 1);
        uint32_t found = 0;
#ifdef SFERION_HAS_AVX2_TARGET
        if constexpr (kKernel == Kernel::kAvx2) {
          if (tiles.farthest != nullptr && base + 7 <= last) {
            found = SkippedOfEight<false>(test, &spheres.viewSpheres[base - 1]);
          }
        }
#endif
        for (uint32_t keep = ~found & 0xffu; keep != 0; keep &= keep - 1) {
          const int32_t lane = __builtin_ctz(keep);
          if (base + lane > last) break;
          consider(base + lane, spheres.viewSpheres[base + lane - 1],
                   (found >> (8 + lane) & 1) != 0);
        }
      }
    }
    number = last + 1;
  }
#ifdef SFERION_HAS_AVX2_TARGET
  // Most spheres of a large packing are left out; eight of them are ruled out at once, in
  // list order, and only the others are looked at one by one.
  if constexpr (kKernel == Kernel::kAvx2) {
    while (tiles.farthest != nullptr && number + 7 <= last) {
      const uint32_t found = SkippedOfEight<kTies>(test, &spheres.viewSpheres[number - 1]);
      uint32_t keep = ~found & 0xffu;
      if constexpr (kOrder == Order::kNotShown) {
        keep &= ~BitsOfEight(shown, shownWords, number - 1);
        if (keep != 0 && depth != nullptr) {
          keep &= ~BehindTheirPixels<kSseRounding, kTies>(
              test, depth, FieldsOfEight(&spheres.viewSpheres[number - 1]), keep);
        }
      }
      for (; keep != 0; keep &= keep - 1) {
        const int32_t lane = __builtin_ctz(keep);
        consider(number + lane, spheres.viewSpheres[number + lane - 1],
                 (found >> (8 + lane) & 1) != 0);
        if (tiles.farthest == nullptr) {
          // A cut face: the summary no longer rules out the rest of these eight, which are
          // looked at one by one from the next on.
          number += lane + 1 - 8;
          break;
        }
      }
      number += 8;
    }
  }
#endif
  for (; number <= last; ++number) {
    if (kOrder == Order::kNotShown && (BitsOfEight(shown, shownWords, number - 1) & 1) != 0) {
      continue;
    }
    consider(number, spheres.viewSpheres[number - 1], false);
  }
  return cutOpen;
}

// Draws the discs BinSegment binned, chunk by chunk; with kTies, drawn out of list order.
template <typename Entry, bool kSseRounding, Kernel kKernel, bool kTies>
void DrawBinnedDiscs(Entry* const plane, float* const depth, const RasterBandScratch& bins,
                     const BandLayout& band, NoiseState& noise) {
  const int32_t originX = band.originX, originY = band.originY, pitch = band.pitch;
  const float cutSquared = band.cut * band.cut;
  for (int32_t chunk = 0; chunk < band.chunkCount; ++chunk) {
    const int32_t chunkFirst = band.y0 + chunk * band.chunkRows;
    const int32_t chunkLast = std::min(chunkFirst + band.chunkRows, band.y1) - 1;
    for (const DrawDisc& disc : bins.chunkDiscs[static_cast<size_t>(chunk)]) {
      const Entry code = static_cast<Entry>(disc.number);
      const float radiusSquared = disc.radius * disc.radius;
      const bool cutOpen = disc.radius > band.cut;
      const float cutDepth = disc.viewDepth - band.cut;
      Span span = SpanOf(band.step, disc.viewX, disc.viewDepth, disc.radius);

      const int32_t rowFirst = std::max(disc.firstRow, chunkFirst) - originY;
      const int32_t rowLast = std::min(disc.lastRow, chunkLast) - originY;
#ifdef SFERION_HAS_AVX2_TARGET
      if constexpr (kKernel == Kernel::kAvx2) {
        if (!cutOpen && DrawSmallDisc<kSseRounding, kTies>(disc, span, code, rowFirst, rowLast,
                                                           band, plane, depth)) {
          continue;
        }
        if (!cutOpen && DrawDiscRows<kSseRounding, kTies>(disc, span, code, rowFirst, rowLast, band,
                                                          plane, depth)) {
          continue;
        }
      }
#endif
      for (int32_t r = rowFirst; r <= rowLast; ++r) {
        // Row values come from r itself rather than from the previous row, so that a row is
        // drawn identically whichever band or chunk it falls in.
        const float dy = static_cast<float>(r) - disc.cy;
        const float d2 = disc.R * disc.R - dy * dy;
        if (d2 <= 0) continue;  // the row only grazes the disc
        const float h = std::sqrt(d2);  // half the chord, in pixels
        const int32_t colStart = std::max(RoundHalfEven(disc.cx - h), -originX);
        const int32_t lastCol = RoundBound<kSseRounding>(disc.cx + h);
        const int32_t colEnd =
            int64_t{originX} + lastCol >= pitch ? pitch - 1 - originX : lastCol;
        if (colEnd < colStart) continue;  // the chord lies beside the raster

        const float wz = static_cast<float>(r) * band.step - disc.viewY;  // world row offset
        span.rowR2 = radiusSquared - wz * wz;
        const int64_t rowBase = (int64_t{originY} + r) * pitch + originX;
        if (cutOpen) {
          DrawCutSpan(span, code, cutSquared, cutDepth, colStart, colEnd, plane + rowBase,
                      depth + rowBase, noise);
        } else {
          DrawSpan<kKernel, kTies>(span, code, colStart, colEnd, pitch - 1 - originX,
                                   plane + rowBase, depth + rowBase);
        }
      }
    }
  }
}

// Takes the band's summary afresh from its depths.
void Summarise(TileSummary& tiles, RasterBandScratch& bins, const float* depth,
               const BandLayout& band) {
  SummariseTiles(bins.tiles, depth, band.pitch, band.y0, band.y1);
  SummariseBlocks(bins.tileBlocks, bins.tiles, tiles.across);
  SummariseBlocks(bins.wideTileBlocks, bins.tileBlocks, tiles.across, 2);
  tiles.farthest = bins.tiles.data();
  tiles.blocks = bins.tileBlocks.data();
  tiles.wideBlocks = bins.wideTileBlocks.data();
}

// Draws the whole list in list order.
template <typename Entry, bool kSseRounding, Kernel kKernel>
void DrawInListOrder(Entry* const plane, float* const depth, const SphereList& spheres,
                     const ViewState& view, const BandLayout& band, RasterBandScratch& bins,
                     NoiseState& noise, const RasterHierarchy* hierarchy) {
  // The summary is taken after the first segment and again whenever as many spheres have been
  // drawn since as before: often while the large spheres near the start of the list cover the
  // raster, rarely later.
  TileSummary tiles{nullptr, nullptr, nullptr, (band.pitch + kTileSize - 1) / kTileSize,
                    band.y0};
  int32_t summarisedAt = 0;
  // Set once the hierarchy has picked the groups of spheres that may still draw.
  const uint64_t* candidates = nullptr;
  for (int32_t first = 1; first <= spheres.sphereCount; first += kSegmentSpheres) {
    const int32_t last = first + std::min(kSegmentSpheres, spheres.sphereCount - first + 1) - 1;
    const bool cutFaces = BinSegment<kSseRounding, kKernel, Order::kList>(
        bins, spheres, first, last, band, tiles, candidates, nullptr);
    DrawBinnedDiscs<Entry, kSseRounding, kKernel, false>(plane, depth, bins, band, noise);
    if (last < spheres.sphereCount && (last >= 2 * summarisedAt || cutFaces)) {
      Summarise(tiles, bins, depth, band);
      summarisedAt = last;
      // Far enough into a long list, the spheres drawn so far hide most of the rest.
      if (hierarchy != nullptr && hierarchy->index != nullptr && candidates == nullptr &&
          last >= hierarchy->walkAfter &&
          spheres.sphereCount - last >= kLeftForTheHierarchy) {
        BuildDepthPyramid(bins.walk.pyramid, bins.tiles, tiles.across);
        const BandPlacement placement{view.projScale / -double{view.eyeDepth},
                                      band.originX, band.originY, band.pitch, band.y0,
                                      band.y1, kTileSize, band.cut};
        if (MarkRasterCandidates(*hierarchy, spheres.viewSpheres, spheres.sphereCount,
                                 placement, last, bins.walk)) {
          candidates = bins.walk.candidates.data();
        }
      }
    }
  }
}

// Draws the spheres set in `shown` first and then the rest, in any order, a tie at equal depth
// going to the lower sphere number: the picture of DrawInListOrder for the lists
// AnyOrderKeepsThePicture allows. With the list's groups (in `aids`), the rest is taken group
// by group, and a group whose box lies beside the band or behind what is drawn is passed over.
template <typename Entry, bool kSseRounding, Kernel kKernel>
void DrawShownFirst(Entry* const plane, float* const depth, const SphereList& spheres,
                    const ViewState& view, const BandLayout& band, RasterBandScratch& bins,
                    const uint64_t* shown, NoiseState& noise, const RasterHierarchy* aids) {
  // The summary is taken once the shown spheres are all drawn, and again whenever as many discs
  // have been drawn since as before. Taken between segments of the shown spheres, it would
  // rule out few of the rest: they showed the frame before, and most still do.
  TileSummary tiles{nullptr, nullptr, nullptr, (band.pitch + kTileSize - 1) / kTileSize,
                    band.y0};
  int64_t drawn = 0, drawnAtSummary = 0;
  // Returns whether it took the summary.
  auto summariseWhenDue = [&](bool now) {
    if (drawn > drawnAtSummary &&
        (now || drawn - drawnAtSummary >= std::max<int64_t>(drawnAtSummary, 1))) {
      Summarise(tiles, bins, depth, band);
      drawnAtSummary = drawn;
      return true;
    }
    return false;
  };
  // Since the order does not matter, the shown spheres are drawn a chunk of rows at a time, as
  // the list is: they are strewn over the list, and list order would go to memory for nearly
  // every disc. Chunks of 16 rows, where more discs reach into two, took 4-6% longer.
  std::vector<int32_t>& numbers = bins.shownNumbers;
  numbers.clear();
  const int64_t words = (int64_t{spheres.sphereCount} + 63) / 64;
  for (int64_t word = 0; word < words; ++word) {
    for (uint64_t bits = shown[word]; bits != 0; bits &= bits - 1) {
      numbers.push_back(static_cast<int32_t>(word * 64 + __builtin_ctzll(bits) + 1));
    }
  }
  const auto count = static_cast<int32_t>(numbers.size());
  for (int32_t first = 0; first < count; first += kSegmentSpheres) {
    const int32_t last = first + std::min(kSegmentSpheres, count - first) - 1;
    BinSegment<kSseRounding, kKernel, Order::kShown>(bins, spheres, first, last, band, tiles,
                                                     nullptr, shown);
    DrawBinnedDiscs<Entry, kSseRounding, kKernel, true>(plane, depth, bins, band, noise);
    drawn += bins.binned;
  }
  summariseWhenDue(true);
  const SphereGroups* groups = aids != nullptr ? aids->groups : nullptr;
  if (kRasterTakesGroups && groups != nullptr && groups->listVersion == spheres.version) {
    // The groups' boxes are tested against the summary's pyramid; a band that drew nothing yet
    // tests them against its cleared depths.
    if (tiles.farthest == nullptr) Summarise(tiles, bins, depth, band);
    DepthPyramid& pyramid = bins.walk.pyramid;
    BuildDepthPyramid(pyramid, bins.tiles, tiles.across);
    const GroupPass pass{groups,
                         BoxTurnOf(aids->turn),
                         {view.projScale / -double{view.eyeDepth}, band.originX, band.originY,
                          band.pitch, band.y0, band.y1, kTileSize, band.cut},
                         &pyramid,
                         view.viewRotation,
                         aids->projection};
    const auto quads = static_cast<int32_t>(groups->quads.size());
    constexpr int32_t kQuadsASegment = kSegmentSpheres / (4 * kGroupSpheres);
    for (int32_t first = 0; first < quads; first += kQuadsASegment) {
      const int32_t last = std::min(first + kQuadsASegment, quads) - 1;
      BinSegment<kSseRounding, kKernel, Order::kGroups>(bins, spheres, first, last, band, tiles,
                                                        nullptr, shown, &pass, depth);
      DrawBinnedDiscs<Entry, kSseRounding, kKernel, true>(plane, depth, bins, band, noise);
      drawn += bins.binned;
      if (summariseWhenDue(false)) BuildDepthPyramid(pyramid, bins.tiles, tiles.across);
    }
    return;
  }
  for (int32_t first = 1; first <= spheres.sphereCount; first += kSegmentSpheres) {
    const int32_t last = first + std::min(kSegmentSpheres, spheres.sphereCount - first + 1) - 1;
    BinSegment<kSseRounding, kKernel, Order::kNotShown>(bins, spheres, first, last, band, tiles,
                                                        nullptr, shown, nullptr, depth);
    DrawBinnedDiscs<Entry, kSseRounding, kKernel, true>(plane, depth, bins, band, noise);
    drawn += bins.binned;
    summariseWhenDue(false);
  }
}

template <typename Entry, bool kSseRounding, Kernel kKernel>
void RasterizeBand(Entry* const plane, float* const depth, const SphereList& spheres,
                   const ViewState& view, const int32_t originX, const int32_t originY,
                   const int32_t pitch, const int32_t y0, const int32_t y1,
                   RasterBandScratch& bins, ShownSpheres& shown, NoiseState& noise,
                   const RasterHierarchy* hierarchy) {
  const BandLayout band{originX,
                        originY,
                        pitch,
                        y0,
                        y1,
                        kChunkRows,
                        (y1 - y0 + kChunkRows - 1) / kChunkRows,
                        -view.eyeDepth / view.projScale,
                        CutDistance(view)};
  // Lists of 32-bit entries, those of more than 32,764 spheres, note the spheres each band
  // shows and draw those first in the next frame; in shorter ones few discs are drawn in vain.
  // Where the hierarchy is walked and the list's groups are not at hand, its walk after the
  // first spheres of the list leaves out more than the shown spheres hide.
  if constexpr (std::is_same_v<Entry, int32_t>) {
    if (NotesShownSpheres(hierarchy, spheres.sphereCount)) {
      if (shown.listVersion == spheres.version &&
          AnyOrderKeepsThePicture(RadiiOf(bins.radii, spheres), band.cut)) {
        DrawShownFirst<Entry, kSseRounding, kKernel>(plane, depth, spheres, view, band, bins,
                                                     shown.bits.data(), noise, hierarchy);
      } else {
        DrawInListOrder<Entry, kSseRounding, kKernel>(plane, depth, spheres, view, band, bins,
                                                      noise, hierarchy);
      }
      NoteShownSpheres(shown, spheres, plane, pitch, y0, y1);
      return;
    }
  }
  DrawInListOrder<Entry, kSseRounding, kKernel>(plane, depth, spheres, view, band, bins, noise,
                                                hierarchy);
}

#ifdef SFERION_HAS_AVX2_TARGET
// The whole band compiled for AVX2, so that the row loop, the spans and the eight-pixel groups
// form one piece of code without calls or register-width switches per row. It starts on a
// 64-byte line, so that its loops meet the processor's fetch lines alike whatever else moves.
template <typename Entry, bool kSseRounding>
SFERION_TARGET_AVX2 __attribute__((flatten, aligned(64))) void RasterizeBandAvx2(
    Entry* plane, float* depth, const SphereList& spheres, const ViewState& view, int32_t originX,
    int32_t originY, int32_t pitch, int32_t y0, int32_t y1, RasterBandScratch& bins,
    ShownSpheres& shown, NoiseState& noise, const RasterHierarchy* hierarchy) {
  RasterizeBand<Entry, kSseRounding, Kernel::kAvx2>(plane, depth, spheres, view, originX,
                                                    originY, pitch, y0, y1, bins, shown, noise,
                                                    hierarchy);
}
#endif

// Picks the rounding variant and the widest span kernel the processor has.
template <typename Entry>
void RasterizeEntries(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                      int32_t originX, int32_t originY, int32_t pitch, int32_t y0, int32_t y1,
                      int32_t pass, const ProcessorFeatures& features, RasterBandScratch& bins,
                      NoiseState& noise, const RasterHierarchy* hierarchy) {
  Entry* const plane = reinterpret_cast<Entry*>(IndexPlane(frame, pass));
  ShownSpheres& shown = bins.shown[pass];
  auto draw = [&](auto rounding, auto kernel) {
    RasterizeBand<Entry, decltype(rounding)::value, decltype(kernel)::value>(
        plane, frame.depthBuffer, spheres, view, originX, originY, pitch, y0, y1, bins, shown,
        noise, hierarchy);
  };
  auto withKernel = [&](auto rounding) {
#ifdef SFERION_HAS_AVX2_TARGET
    if (features.cpuHasAvx2 != 0) {
      return RasterizeBandAvx2<Entry, decltype(rounding)::value>(
          plane, frame.depthBuffer, spheres, view, originX, originY, pitch, y0, y1, bins, shown,
          noise, hierarchy);
    }
#endif
#ifdef SFERION_RASTER_SSE2
    if (features.cpuHasSse2 != 0) {
      return draw(rounding, std::integral_constant<Kernel, Kernel::kSse2>{});
    }
#endif
    draw(rounding, std::integral_constant<Kernel, Kernel::kScalar>{});
  };
  if (features.cpuHasSse != 0) {
    withKernel(std::true_type{});
  } else {
    withKernel(std::false_type{});
  }
}

}  // namespace

void RasterizeSpheres(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                      int32_t originX, int32_t originY, int32_t pitch, const WorkerBand& band,
                      const ProcessorFeatures& features, NoiseState& noise) {
  RasterizeRows(frame, spheres, view, originX, originY, pitch, BandBegin(band, frame.renderHeight),
                BandEnd(band, frame.renderHeight), band, features, noise);
}

void RasterizeRows(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                   int32_t originX, int32_t originY, int32_t pitch, int32_t y0, int32_t y1,
                   const WorkerBand& band, const ProcessorFeatures& features, NoiseState& noise,
                   const RasterHierarchy* hierarchy) {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, frame.renderHeight);
  if (y0 >= y1) return;
  RasterBandScratch ownBins;
  RasterBandScratch& bins = band.bandIndex < static_cast<int32_t>(frame.rasterBins.size())
                                ? frame.rasterBins[band.bandIndex]
                                : ownBins;
  switch (frame.indexWidth) {
    case kIndex8:
      RasterizeEntries<int8_t>(frame, spheres, view, originX, originY, pitch, y0, y1, band.pass,
                               features, bins, noise, hierarchy);
      break;
    case kIndex16:
      RasterizeEntries<int16_t>(frame, spheres, view, originX, originY, pitch, y0, y1, band.pass,
                                features, bins, noise, hierarchy);
      break;
    default:
      RasterizeEntries<int32_t>(frame, spheres, view, originX, originY, pitch, y0, y1, band.pass,
                                features, bins, noise, hierarchy);
      break;
  }
}

void RasterWorker(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                  const ProcessorFeatures& features, const WorkerBand& band, NoiseState& noise) {
  RasterWorker(frame, spheres, view, features, band, BandBegin(band, frame.renderHeight),
               BandEnd(band, frame.renderHeight), noise);
}

void RasterWorker(FrameBuffers& frame, const SphereList& spheres, const ViewState& view,
                  const ProcessorFeatures& features, const WorkerBand& band, int32_t y0,
                  int32_t y1, NoiseState& noise, const RasterHierarchy* hierarchy) {
  RasterizeRows(frame, spheres, view, frame.renderCentreX + view.panX,
                frame.renderCentreY + view.panY, frame.allocWidth, y0, y1, band, features, noise,
                hierarchy);
}
