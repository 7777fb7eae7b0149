#include "render/shader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "base/avx2_target.h"
#include "packing/colour_schemes.h"
#include "render/toon.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SFERION_SHADE_SSE2 1
#endif

namespace {

// Jitter of a sample's position on its sphere: (noise mod 33 - 16) x 0.028125, -0.45 .. 0.45 px.
constexpr std::array<float, 33> kSurfaceJitter = [] {
  std::array<float, 33> jitter{};
  for (int k = 0; k < 33; ++k) jitter[k] = static_cast<float>((k - 16) * 0.028125);
  return jitter;
}();

// Jitter of a single-sample pixel's position: (noise mod 11 - 5) x 0.025, -0.125 .. 0.125 px.
constexpr std::array<float, 11> kPixelJitter = [] {
  std::array<float, 11> jitter{};
  for (int k = 0; k < 11; ++k) jitter[k] = static_cast<float>((k - 5) * 0.025);
  return jitter;
}();

inline bool SampleShadowBlocked(SampleContext& context, int32_t sphere, float dx, float dy,
                                float nz, const float light[3]) {
  return BatchedShadowBlocked(context.shadowBatch, context.shadow, sphere, dx, dy, nz, light);
}

inline void FillBackground(const SampleContext& context, float out[3]) {
  out[0] = out[1] = out[2] = context.settings.backgroundIntensity;
}

// Phong over lights 0 .. lastLightIndex, with shadow rays when kShadows. kRaysOnly casts the
// rays and stops there: what the sample itself comes to is not wanted.
template <bool kShadows, bool kRaysOnly = false>
SFERION_HOT_INLINE float ShadePhongSample(SampleContext& context, int32_t code, float x, float y,
                                          float out[3]) {
  const RenderSettings& settings = context.settings;
  if (code == 0) {
    FillBackground(context, out);
    return 0;
  }
  const int32_t sphere = code > 0 ? code - 1 : -code - 1;
  const ViewSphere& s = context.spheres[sphere];
  const float* colour = context.colours[s.colourIndex];
  const float dx =
      x - s.screenX + kSurfaceJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 33];
  const float dy =
      y - s.screenY + kSurfaceJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 33];

  float diffuse = 0;
  float highlight = 0;
  if (code < 0) {
    // A cut face is a plane toward the viewer: lit by light 0 alone, the same everywhere.
    diffuse = context.flatDiffuse;
    highlight = context.flatSpecular;
  } else {
    // Surface normal (dx, dy, nz) / R'. Samples outside the disc or on its very rim get no
    // light at all, which is also why they need no shadow ray: whatever a ray found, neither
    // sum could change.
    const float r = s.screenRadius;
    const float dx2 = dx * dx;
    const float dy2 = dy * dy;
    const float q = r * r - dx2 - dy2;
    if (q > 0.01) {
      const float nz = std::sqrt(q);
      const float rPrime = static_cast<float>(std::sqrt(double{dx2} + dy2 + q));
      const float inverseR = 1.0f / r;
      const int32_t last = std::min(settings.lastLightIndex, kMaxLights - 1);
      int32_t shadowCount = 0;
      for (int32_t i = 0; i <= last; ++i) {
        const float* l = settings.lightDir[i];
        const float* h = settings.lightHalf[i];
        const float nl = (dx * l[0] + dy * l[1] + nz * l[2]) / rPrime;
        bool blocked = false;
        if constexpr (kShadows) {
          // A blocked light counts against the highlight even when it adds no light itself.
          if (nl >= 0) {
            blocked = SampleShadowBlocked(context, sphere, dx, dy, nz, l);
            shadowCount += blocked ? 1 : 0;
          }
          if constexpr (kRaysOnly) continue;
        }
        if (nl > 0.01f) {
          diffuse += blocked ? nl * 0.4f * settings.diffuse : nl * settings.diffuse;
          // The index leaves 0 .. 1023 only where the normal is the half vector to within
          // rounding: the top of the highlight.
          const float index = (dx * h[0] + dy * h[1] + nz * h[2]) * inverseR;
          highlight += index > -1.0f && index < 1024.0f
                           ? context.settings.specularTable[static_cast<int32_t>(index)]
                           : context.settings.specularPeak;
        }
      }
      if (settings.lastLightIndex != 0) {
        diffuse *= settings.lightScale;
        highlight *= settings.lightScale;
      }
      if (kShadows && shadowCount > 0) {
        highlight = highlight - static_cast<float>(shadowCount) * settings.lightScale * highlight;
      }
    }
  }

  if constexpr (kRaysOnly) return 0;
  // Fog: the sphere's share of colour fades into the background grey; the highlight is not
  // tinted by the sphere's colour.
  const float fog = context.fog.Factor(sphere, s.viewDepth);
  const float fogTerm = (1 - fog) * settings.backgroundIntensity;
  const float light = diffuse + settings.ambient;
  for (int k = 0; k < 3; ++k) {
    out[k] = std::min(1.0f, colour[k] * light * fog + highlight * fog + fogTerm);
  }
  return fog;
}

#ifdef SFERION_SHADE_SSE2
// All bits set in lane i where bit i of `lanes` is set.
inline __m128 LaneMask(int lanes) {
  return _mm_castsi128_ps(_mm_cmpgt_epi32(
      _mm_and_si128(_mm_set1_epi32(lanes), _mm_setr_epi32(1, 2, 4, 8)), _mm_setzero_si128()));
}

inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The lanes of a pixel whose cells differ, one sample a lane, as the Phong routines below read
// them: each sample's centre, disc radius, colour, jitter and fog factor, with its noise drawn
// sample by sample as ShadePhongSample draws it (kRaysOnly leaves the fog factors 0).
struct PixelLanes {
  __m128 centreX, centreY, r;
  __m128 colour[3];
  __m128 jitterX, jitterY, fog;
  __m128 x, y;  // the samples' positions before their jitter
  int32_t spheres[4];
  int sphereLanes, cutLanes;
};

// The fog factor of the pixel's last sample, d.
inline float LastSampleFog(const PixelLanes& lanes) {
  return _mm_cvtss_f32(_mm_shuffle_ps(lanes.fog, lanes.fog, _MM_SHUFFLE(3, 3, 3, 3)));
}

template <bool kRaysOnly>
SFERION_HOT_INLINE PixelLanes GatherPixelLanes(SampleContext& context, const int32_t codes[4],
                                               float xs, float y0) {
  static const ViewSphere kNoSphere{};
  static const float kNoColour[3] = {0, 0, 0};
  // Each lane's record and colour are read whole into a register and then turned into one field
  // per register: stored field by field and read back four at a time, they would wait for the
  // stores to reach the cache first.
  struct Lane {
    __m128 screen;  // screenX, screenY, screenRadius, radius
    __m128 colour;  // R, G, B, 0
    float jitterX = 0, jitterY = 0, fog = 0;
  };
  static_assert(offsetof(ViewSphere, screenY) == offsetof(ViewSphere, screenX) + 4 &&
                offsetof(ViewSphere, screenRadius) == offsetof(ViewSphere, screenX) + 8 &&
                offsetof(ViewSphere, radius) == offsetof(ViewSphere, screenX) + 12);
  Lane lanes[4];
  PixelLanes out;
  out.sphereLanes = 0;
  out.cutLanes = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const int32_t code = codes[i];
    const ViewSphere* s = &kNoSphere;
    const float* c = kNoColour;
    Lane& lane = lanes[i];
    out.spheres[i] = 0;
    if (code != 0) {
      const int32_t sphere = code > 0 ? code - 1 : -code - 1;
      out.spheres[i] = sphere;
      s = &context.spheres[sphere];
      c = context.colours[s->colourIndex];
      lane.jitterX = kSurfaceJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 33];
      lane.jitterY = kSurfaceJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 33];
      if constexpr (!kRaysOnly) lane.fog = context.fog.Factor(sphere, s->viewDepth);
      (code > 0 ? out.sphereLanes : out.cutLanes) |= 1 << i;
    }
    lane.screen = _mm_loadu_ps(&s->screenX);
    lane.colour = _mm_movelh_ps(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c))), _mm_load_ss(c + 2));
  }
  __m128 centreX = lanes[0].screen, centreY = lanes[1].screen, r = lanes[2].screen,
         unusedRadius = lanes[3].screen;
  _MM_TRANSPOSE4_PS(centreX, centreY, r, unusedRadius);
  __m128 colour[4] = {lanes[0].colour, lanes[1].colour, lanes[2].colour, lanes[3].colour};
  _MM_TRANSPOSE4_PS(colour[0], colour[1], colour[2], colour[3]);
  out.centreX = centreX;
  out.centreY = centreY;
  out.r = r;
  for (int k = 0; k < 3; ++k) out.colour[k] = colour[k];
  out.jitterX = _mm_setr_ps(lanes[0].jitterX, lanes[1].jitterX, lanes[2].jitterX, lanes[3].jitterX);
  out.jitterY = _mm_setr_ps(lanes[0].jitterY, lanes[1].jitterY, lanes[2].jitterY, lanes[3].jitterY);
  out.fog = _mm_setr_ps(lanes[0].fog, lanes[1].fog, lanes[2].fog, lanes[3].fog);
  out.x = _mm_add_ps(_mm_set1_ps(xs), _mm_setr_ps(0, 0.5f, 0, 0.5f));
  out.y = _mm_add_ps(_mm_set1_ps(y0), _mm_setr_ps(0, 0, 0.5f, 0.5f));
  return out;
}

// The four samples a, b, c, d of a pixel whose cells differ, in Phong, with shadow rays when
// kShadows, one per lane: each lane repeats ShadePhongSample's operations in the same order, and
// the noise is drawn sample by sample as there, so the pixel value v is the one the
// sample-by-sample loop gives, to the bit. Where the cells show many small spheres, the loop's
// branches (background or sphere, on the disc or beside it, lit or not) go one way and the
// other from sample to sample; here every lane takes every path and keeps its own. The shadow
// rays go light by light rather than sample by sample: each answer is exact, so their order
// changes nothing. Returns sample d's fog factor. kRaysOnly casts the rays and stops there.
template <bool kShadows, bool kRaysOnly = false>
float ShadePhongFour(SampleContext& context, const int32_t codes[4], float xs, float y0,
                     uint16_t v[3]) {
  const RenderSettings& settings = context.settings;
  const PixelLanes p = GatherPixelLanes<kRaysOnly>(context, codes, xs, y0);
  [[maybe_unused]] const int32_t* spheres = p.spheres;
  const int sphereLanes = p.sphereLanes, cutLanes = p.cutLanes;
  const __m128 centreX = p.centreX, centreY = p.centreY, r = p.r;
  const __m128 jitterX = p.jitterX, jitterY = p.jitterY;
  const __m128* colour = p.colour;
  const __m128 x = p.x, y = p.y;
  const __m128 dx = _mm_add_ps(_mm_sub_ps(x, centreX), jitterX);
  const __m128 dy = _mm_add_ps(_mm_sub_ps(y, centreY), jitterY);
  const __m128 dx2 = _mm_mul_ps(dx, dx);
  const __m128 dy2 = _mm_mul_ps(dy, dy);
  const __m128 q = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(r, r), dx2), dy2);
  // The sample compares q with 0.01 in double precision; the float 0.01f lies just below 0.01,
  // so no float lies between the two and the float comparison decides alike.
  static_assert(0.01f < 0.01);
  const __m128 lit = _mm_and_ps(LaneMask(sphereLanes), _mm_cmpgt_ps(q, _mm_set1_ps(0.01f)));

  __m128 diffuse = _mm_setzero_ps();
  __m128 highlight = _mm_setzero_ps();
  const int litLanes = _mm_movemask_ps(lit);
  if (litLanes != 0) {
    const __m128 nz = _mm_sqrt_ps(_mm_max_ps(q, _mm_setzero_ps()));
    auto rootOf = [](__m128d a, __m128d b, __m128d c) {
      return _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_add_pd(a, b), c)));
    };
    const __m128 rPrime = _mm_movelh_ps(
        rootOf(_mm_cvtps_pd(dx2), _mm_cvtps_pd(dy2), _mm_cvtps_pd(q)),
        rootOf(_mm_cvtps_pd(_mm_movehl_ps(dx2, dx2)), _mm_cvtps_pd(_mm_movehl_ps(dy2, dy2)),
               _mm_cvtps_pd(_mm_movehl_ps(q, q))));
    const __m128 inverseR = _mm_div_ps(_mm_set1_ps(1.0f), r);
    // The rays start from each lane's own offsets.
    [[maybe_unused]] alignas(16) float rayX[4], rayY[4], rayZ[4];
    [[maybe_unused]] __m128 shadowCount = _mm_setzero_ps();
    if constexpr (kShadows) {
      _mm_store_ps(rayX, dx);
      _mm_store_ps(rayY, dy);
      _mm_store_ps(rayZ, nz);
    }
    const int32_t last = std::min(settings.lastLightIndex, kMaxLights - 1);
    for (int32_t light = 0; light <= last; ++light) {
      const float* l = settings.lightDir[light];
      const float* h = settings.lightHalf[light];
      const __m128 nl = _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(l[0])),
                                                         _mm_mul_ps(dy, _mm_set1_ps(l[1]))),
                                              _mm_mul_ps(nz, _mm_set1_ps(l[2]))),
                                   rPrime);
      __m128 blocked = _mm_setzero_ps();
      if constexpr (kShadows) {
        // A blocked light counts against the highlight even when it adds no light itself.
        int rays = _mm_movemask_ps(_mm_and_ps(lit, _mm_cmpge_ps(nl, _mm_setzero_ps())));
        int blockedLanes = 0;
        for (; rays != 0; rays &= rays - 1) {
          const int i = __builtin_ctz(static_cast<unsigned>(rays));
          if (SampleShadowBlocked(context, spheres[i], rayX[i], rayY[i], rayZ[i], l)) {
            blockedLanes |= 1 << i;
          }
        }
        blocked = LaneMask(blockedLanes);
        shadowCount = _mm_add_ps(shadowCount, _mm_and_ps(blocked, _mm_set1_ps(1.0f)));
        if constexpr (kRaysOnly) continue;
      }
      const __m128 on = _mm_and_ps(lit, _mm_cmpgt_ps(nl, _mm_set1_ps(0.01f)));
      const int onLanes = _mm_movemask_ps(on);
      if (onLanes == 0) continue;
      const __m128 unshaded = _mm_mul_ps(nl, _mm_set1_ps(settings.diffuse));
      const __m128 shaded =
          _mm_mul_ps(_mm_mul_ps(nl, _mm_set1_ps(0.4f)), _mm_set1_ps(settings.diffuse));
      const __m128 added = _mm_add_ps(diffuse, kShadows ? Select(blocked, shaded, unshaded)
                                                        : unshaded);
      diffuse = Select(on, added, diffuse);
      // The index leaves 0 .. 1023 only where the normal is the half vector to within
      // rounding: the top of the highlight.
      const __m128 index =
          _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_set1_ps(h[0])),
                                           _mm_mul_ps(dy, _mm_set1_ps(h[1]))),
                                _mm_mul_ps(nz, _mm_set1_ps(h[2]))),
                     inverseR);
      // Every lane reads the table, at its index clamped into it, and those outside take the
      // peak: lanes on and off the highlight's range would be branches guessed wrong.
      const __m128 inTable = _mm_and_ps(_mm_cmpgt_ps(index, _mm_set1_ps(-1.0f)),
                                        _mm_cmplt_ps(index, _mm_set1_ps(1024.0f)));
      alignas(16) int32_t at[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(at),
                      _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(index, _mm_setzero_ps()),
                                                  _mm_set1_ps(1023.0f))));
      const float* table = settings.specularTable;
      const __m128 looked = _mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
      const __m128 specular = Select(inTable, looked, _mm_set1_ps(settings.specularPeak));
      const __m128 brighter = _mm_add_ps(highlight, specular);
      highlight = Select(on, brighter, highlight);
    }
    if (settings.lastLightIndex != 0) {
      diffuse = _mm_mul_ps(diffuse, _mm_set1_ps(settings.lightScale));
      highlight = _mm_mul_ps(highlight, _mm_set1_ps(settings.lightScale));
    }
    if constexpr (kShadows) {
      const __m128 dimmed = _mm_sub_ps(
          highlight,
          _mm_mul_ps(_mm_mul_ps(shadowCount, _mm_set1_ps(settings.lightScale)), highlight));
      highlight = Select(_mm_cmpgt_ps(shadowCount, _mm_setzero_ps()), dimmed, highlight);
    }
  }
  if constexpr (kRaysOnly) return 0;
  if (cutLanes != 0) {
    // A cut face is lit by light 0 alone, the same everywhere.
    const __m128 cut = LaneMask(cutLanes);
    diffuse = Select(cut, _mm_set1_ps(context.flatDiffuse), diffuse);
    highlight = Select(cut, _mm_set1_ps(context.flatSpecular), highlight);
  }

  const __m128 background = _mm_set1_ps(settings.backgroundIntensity);
  const __m128 fogFactor = p.fog;
  const __m128 fogTerm = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), fogFactor), background);
  const __m128 light = _mm_add_ps(diffuse, _mm_set1_ps(settings.ambient));
  const __m128 highlightTerm = _mm_mul_ps(highlight, fogFactor);
  const __m128 onSphere = LaneMask(sphereLanes | cutLanes);
  __m128 out[4];
  for (int k = 0; k < 3; ++k) {
    const __m128 shaded = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(colour[k], light), fogFactor), highlightTerm), fogTerm);
    // std::min(1.0f, value) keeps 1 unless the value is less, as minps keeps its second operand.
    const __m128 clamped = _mm_min_ps(shaded, _mm_set1_ps(1.0f));
    out[k] = Select(onSphere, clamped, background);
  }
  // Rows of samples a .. d, summed in sample order as the loop sums them.
  out[3] = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(out[0], out[1]), out[2]), out[3]);
  alignas(16) int32_t values[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(values),
                  _mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(255.0f), sum)));
  for (int k = 0; k < 3; ++k) v[k] = static_cast<uint16_t>(values[k]);
  return LastSampleFog(p);
}
#endif

#if defined(SFERION_SHADE_SSE2) && defined(SFERION_HAS_AVX2_TARGET)
// Lanes 0 .. 3 from a, 4 .. 7 from b.
SFERION_TARGET_AVX2 inline __m256 Both(__m128 a, __m128 b) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}
// All bits set in lane i where bit i of `lanes` is set.
SFERION_TARGET_AVX2 inline __m256 LaneMask8(int lanes) {
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(
      _mm256_and_si256(_mm256_set1_epi32(lanes), _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
      _mm256_setzero_si256()));
}
SFERION_TARGET_AVX2 inline __m256 Select8(__m256 mask, __m256 a, __m256 b) {
  return _mm256_blendv_ps(b, a, mask);
}
// sqrt(a + b + c) in double precision, rounded to single.
SFERION_TARGET_AVX2 inline __m128 RootOfSum(__m128 a, __m128 b, __m128 c) {
  return _mm256_cvtpd_ps(_mm256_sqrt_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(a), _mm256_cvtps_pd(b)), _mm256_cvtps_pd(c))));
}

// Two pixels p and q whose cells differ, in Phong without shadows, p's samples in lanes 0 .. 3
// and q's in lanes 4 .. 7: each lane repeats ShadePhongFour's operations in the same order, so
// each pixel's value is the one ShadePhongFour gives it, to the bit. A pixel's samples wait on
// their square roots and divisions; two pixels side by side share that wait.
SFERION_TARGET_AVX2 void ShadePhongEight(const SampleContext& context, const PixelLanes& p,
                                         const PixelLanes& q, uint16_t vp[3], uint16_t vq[3]) {
  const RenderSettings& settings = context.settings;
  const int sphereLanes = p.sphereLanes | q.sphereLanes << 4;
  const int cutLanes = p.cutLanes | q.cutLanes << 4;
  const __m256 centreX = Both(p.centreX, q.centreX), centreY = Both(p.centreY, q.centreY);
  const __m256 r = Both(p.r, q.r);
  const __m256 dx =
      _mm256_add_ps(_mm256_sub_ps(Both(p.x, q.x), centreX), Both(p.jitterX, q.jitterX));
  const __m256 dy =
      _mm256_add_ps(_mm256_sub_ps(Both(p.y, q.y), centreY), Both(p.jitterY, q.jitterY));
  const __m256 dx2 = _mm256_mul_ps(dx, dx);
  const __m256 dy2 = _mm256_mul_ps(dy, dy);
  const __m256 qq = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(r, r), dx2), dy2);
  const __m256 lit =
      _mm256_and_ps(LaneMask8(sphereLanes), _mm256_cmp_ps(qq, _mm256_set1_ps(0.01f), _CMP_GT_OQ));

  __m256 diffuse = _mm256_setzero_ps();
  __m256 highlight = _mm256_setzero_ps();
  if (_mm256_movemask_ps(lit) != 0) {
    const __m256 nz = _mm256_sqrt_ps(_mm256_max_ps(qq, _mm256_setzero_ps()));
    const __m256 rPrime =
        Both(RootOfSum(_mm256_castps256_ps128(dx2), _mm256_castps256_ps128(dy2),
                       _mm256_castps256_ps128(qq)),
             RootOfSum(_mm256_extractf128_ps(dx2, 1), _mm256_extractf128_ps(dy2, 1),
                       _mm256_extractf128_ps(qq, 1)));
    const __m256 inverseR = _mm256_div_ps(_mm256_set1_ps(1.0f), r);
    const int32_t last = std::min(settings.lastLightIndex, kMaxLights - 1);
    for (int32_t light = 0; light <= last; ++light) {
      const float* l = settings.lightDir[light];
      const float* h = settings.lightHalf[light];
      const __m256 nl =
          _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(l[0])),
                                                    _mm256_mul_ps(dy, _mm256_set1_ps(l[1]))),
                                      _mm256_mul_ps(nz, _mm256_set1_ps(l[2]))),
                        rPrime);
      const __m256 on = _mm256_and_ps(lit, _mm256_cmp_ps(nl, _mm256_set1_ps(0.01f), _CMP_GT_OQ));
      if (_mm256_movemask_ps(on) == 0) continue;
      const __m256 unshaded = _mm256_mul_ps(nl, _mm256_set1_ps(settings.diffuse));
      diffuse = Select8(on, _mm256_add_ps(diffuse, unshaded), diffuse);
      const __m256 index =
          _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, _mm256_set1_ps(h[0])),
                                                    _mm256_mul_ps(dy, _mm256_set1_ps(h[1]))),
                                      _mm256_mul_ps(nz, _mm256_set1_ps(h[2]))),
                        inverseR);
      const __m256 inTable =
          _mm256_and_ps(_mm256_cmp_ps(index, _mm256_set1_ps(-1.0f), _CMP_GT_OQ),
                        _mm256_cmp_ps(index, _mm256_set1_ps(1024.0f), _CMP_LT_OQ));
      alignas(32) int32_t at[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                         _mm256_cvttps_epi32(_mm256_min_ps(
                             _mm256_max_ps(index, _mm256_setzero_ps()), _mm256_set1_ps(1023.0f))));
      const float* table = settings.specularTable;
      const __m256 looked = _mm256_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]],
                                           table[at[4]], table[at[5]], table[at[6]], table[at[7]]);
      const __m256 specular = Select8(inTable, looked, _mm256_set1_ps(settings.specularPeak));
      highlight = Select8(on, _mm256_add_ps(highlight, specular), highlight);
    }
    if (settings.lastLightIndex != 0) {
      diffuse = _mm256_mul_ps(diffuse, _mm256_set1_ps(settings.lightScale));
      highlight = _mm256_mul_ps(highlight, _mm256_set1_ps(settings.lightScale));
    }
  }
  if (cutLanes != 0) {
    const __m256 cut = LaneMask8(cutLanes);
    diffuse = Select8(cut, _mm256_set1_ps(context.flatDiffuse), diffuse);
    highlight = Select8(cut, _mm256_set1_ps(context.flatSpecular), highlight);
  }

  const __m256 background = _mm256_set1_ps(settings.backgroundIntensity);
  const __m256 fogFactor = Both(p.fog, q.fog);
  const __m256 fogTerm = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), fogFactor), background);
  const __m256 light = _mm256_add_ps(diffuse, _mm256_set1_ps(settings.ambient));
  const __m256 highlightTerm = _mm256_mul_ps(highlight, fogFactor);
  const __m256 onSphere = LaneMask8(sphereLanes | cutLanes);
  __m256 out[4];
  for (int k = 0; k < 3; ++k) {
    const __m256 colour = Both(p.colour[k], q.colour[k]);
    const __m256 shaded = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(colour, light), fogFactor), highlightTerm),
        fogTerm);
    out[k] = Select8(onSphere, _mm256_min_ps(shaded, _mm256_set1_ps(1.0f)), background);
  }
  // Within each half, rows of samples a .. d, summed in sample order as the loop sums them.
  out[3] = _mm256_setzero_ps();
  const __m256 t0 = _mm256_unpacklo_ps(out[0], out[1]), t1 = _mm256_unpacklo_ps(out[2], out[3]);
  const __m256 t2 = _mm256_unpackhi_ps(out[0], out[1]), t3 = _mm256_unpackhi_ps(out[2], out[3]);
  const __m256 rowA = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 rowB = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 rowC = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 rowD = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(rowA, rowB), rowC), rowD);
  alignas(32) int32_t values[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(values),
                     _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_set1_ps(255.0f), sum)));
  for (int k = 0; k < 3; ++k) {
    vp[k] = static_cast<uint16_t>(values[k]);
    vq[k] = static_cast<uint16_t>(values[4 + k]);
  }
}
#endif

struct PhongSampler {
  SFERION_HOT_INLINE float operator()(SampleContext& c, int32_t code, float x, float y,
                                      float out[3]) const {
    return ShadePhongSample<false>(c, code, x, y, out);
  }
#ifdef SFERION_SHADE_SSE2
  static constexpr bool kFourAtOnce = true;
  static constexpr bool kTwoPixelsAtOnce = true;
  float Four(SampleContext& c, const int32_t codes[4], float xs, float y0, uint16_t v[3]) const {
    return ShadePhongFour<false>(c, codes, xs, y0, v);
  }
#endif
};
struct ShadowSampler {
  SFERION_HOT_INLINE float operator()(SampleContext& c, int32_t code, float x, float y,
                                      float out[3]) const {
    return ShadePhongSample<true>(c, code, x, y, out);
  }
#ifdef SFERION_SHADE_SSE2
  static constexpr bool kFourAtOnce = true;
  float Four(SampleContext& c, const int32_t codes[4], float xs, float y0, uint16_t v[3]) const {
    return ShadePhongFour<true>(c, codes, xs, y0, v);
  }
#endif
};
// The shadow rays of Phong+Shadow samples, cast and no more.
struct ShadowRayCaster {
  SFERION_HOT_INLINE float operator()(SampleContext& c, int32_t code, float x, float y,
                                      float out[3]) const {
    return ShadePhongSample<true, true>(c, code, x, y, out);
  }
#ifdef SFERION_SHADE_SSE2
  static constexpr bool kFourAtOnce = true;
  float Four(SampleContext& c, const int32_t codes[4], float xs, float y0, uint16_t v[3]) const {
    return ShadePhongFour<true, true>(c, codes, xs, y0, v);
  }
#endif
};
struct ToonSampler {
  SFERION_HOT_INLINE float operator()(SampleContext& c, int32_t code, float, float,
                                      float out[3]) const {
    return ShadeToonSample(c, code, out);
  }
};

template <typename Sampler>
constexpr bool TwoPixelsAtOnce() {
#if defined(SFERION_SHADE_SSE2) && defined(SFERION_HAS_AVX2_TARGET)
  if constexpr (requires { Sampler::kTwoPixelsAtOnce; }) return Sampler::kTwoPixelsAtOnce;
#endif
  return false;
}

template <typename Sampler>
constexpr bool FourAtOnce() {
  if constexpr (requires { Sampler::kFourAtOnce; }) {
    return Sampler::kFourAtOnce;
  } else {
    return false;
  }
}

// The three channels of the pixel values v of one image row, and the fog factor of each pixel's
// last sample.
struct RowValues {
  std::vector<uint16_t> v;  // 0 .. 1020, three per pixel
  std::vector<float> fog;
};

// In a packing of millions of spheres nearly every pixel shows another sphere, and each view
// record is a miss in the cache. The shading of a row asks for the records of the next row's
// pixels as it goes, so that their misses overlap with its own work instead of stalling the
// next row sample by sample. The records of a packing up to this size stay in the cache.
constexpr int64_t kCachedRecordBytes = int64_t{4} << 20;

// The helpers below only read memory and ask for cache lines. Left to itself, the compiler may
// take such a function for one without effects and drop its calls, asks and all, before it
// would have inlined them: they are inlined first.

// Asks for the view records of the spheres of the pixel whose top left cell is `cell`, unless
// the pixel shows only the background or the sphere asked for last.
template <typename Entry>
SFERION_HOT_INLINE void PrefetchPixelSpheres(const ViewSphere* spheres, const Entry* cell,
                                             int64_t pitch, int32_t& last) {
#if defined(__GNUC__) || defined(__clang__)
  const int32_t codes[4] = {cell[0], cell[1], cell[pitch], cell[pitch + 1]};
  if (codes[0] != codes[1] || codes[1] != codes[2] || codes[2] != codes[3]) {
    // Which of the four codes are new or the background follows no pattern: asking for all
    // four, the background's as sphere 0, costs less than a branch guessed wrong on each.
    for (const int32_t code : codes) __builtin_prefetch(&spheres[std::max(std::abs(code) - 1, 0)]);
    last = codes[3];
    return;
  }
  const int32_t code = codes[0];
  if (code == last || code == 0) return;
  last = code;
  __builtin_prefetch(&spheres[std::abs(code) - 1]);
#else
  (void)spheres, (void)cell, (void)pitch, (void)last;
#endif
}

#ifdef SFERION_SHADE_SSE2
// Asks for the view records of the spheres of the eight pixels whose top left cell is `top`:
// once for each cell that differs from the cell before it in its raster row and, in the lower
// row, from the cell above, unless it shows the background. Comparing sixteen cells of each row
// side by side costs less than the branches of asking pixel by pixel, which go one way and the
// other wherever small spheres crowd. `top` must not start a plane: the cell before it is read.
SFERION_HOT_INLINE void PrefetchEightPixelSpheres(const ViewSphere* spheres, const int32_t* top,
                                                  int64_t pitch) {
  const int32_t* bottom = top + pitch;
  const __m128i zero = _mm_setzero_si128();
  uint32_t ask = 0;
  for (int k = 0; k < 4; ++k) {
    const auto load = [](const int32_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i t = load(top + 4 * k), b = load(bottom + 4 * k);
    const __m128i sameTop =
        _mm_or_si128(_mm_cmpeq_epi32(t, load(top + 4 * k - 1)), _mm_cmpeq_epi32(t, zero));
    const __m128i sameBottom = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi32(b, load(bottom + 4 * k - 1)), _mm_cmpeq_epi32(b, t)),
        _mm_cmpeq_epi32(b, zero));
    ask |= static_cast<uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(sameTop)) & 15) << (4 * k);
    ask |= static_cast<uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(sameBottom)) & 15)
           << (16 + 4 * k);
  }
  for (; ask != 0; ask &= ask - 1) {
    const int i = __builtin_ctz(ask);
    const int32_t code = i < 16 ? top[i] : bottom[i - 16];
    __builtin_prefetch(&spheres[std::abs(code) - 1]);
  }
}
#endif

// Asks for the records of pixel x of the row ahead, whose top left cell is ahead[2x]: eight
// pixels at a time, at the first of each eight, where the cells are 32-bit and the eight lie
// within the row; pixel by pixel elsewhere.
template <typename Entry>
SFERION_HOT_INLINE void PrefetchAhead(const ViewSphere* spheres, const Entry* ahead, int32_t x,
                                      [[maybe_unused]] int32_t width, int64_t pitch,
                                      int32_t& last) {
#ifdef SFERION_SHADE_SSE2
  if constexpr (std::is_same_v<Entry, int32_t>) {
    if (x < (width & ~7)) {
      if ((x & 7) == 0) PrefetchEightPixelSpheres(spheres, ahead + 2 * x, pitch);
      return;
    }
  }
#endif
  PrefetchPixelSpheres(spheres, ahead + 2 * x, pitch, last);
}

// Shades pixels 0 .. W - 1 of image row y into `row`, asking on the way for the records of the
// pixels whose top raster row is `ahead` (none when null). RowNoiseDraws counts the noise values
// this draws: the two must change together.
template <typename Entry, typename Sampler>
void ShadeRowPixels(SampleContext& context, Sampler sample, const Entry* top, const Entry* bottom,
                    int32_t width, int32_t centreX, float y0, float xShift, bool redGreen,
                    RowValues& row, const Entry* ahead, int64_t pitch) {
  const auto background = static_cast<uint16_t>(1020.0f * context.settings.backgroundIntensity);
  int32_t lastAhead = 0;
#if defined(SFERION_SHADE_SSE2) && defined(SFERION_HAS_AVX2_TARGET)
  // A pixel whose cells differ, its noise drawn, waiting for the next such pixel to be shaded
  // beside it; -1: none.
  [[maybe_unused]] PixelLanes waiting;
  [[maybe_unused]] int32_t waitingX = -1;
#endif
  for (int32_t x = 0; x < width; ++x) {
    if (ahead != nullptr) PrefetchAhead(context.spheres, ahead, x, width, pitch, lastAhead);
    const int32_t a = top[2 * x];
    const int32_t b = top[2 * x + 1];
    const int32_t c = bottom[2 * x];
    const int32_t d = bottom[2 * x + 1];
    uint16_t* v = &row.v[3 * x];

    // Red/green stereo blends two eyes into the middle pixels, so those are always
    // supersampled.
    const bool uniform = a == b && b == c && c == d && !(redGreen && x >= 2 && x <= width - 2);
    if (uniform && a == 0) {
      // Background: the sample would give the background grey whatever its position.
      NextNoise(context.noise);
      NextNoise(context.noise);
      for (int k = 0; k < 3; ++k) v[k] = background;
      row.fog[x] = 0;
      continue;
    }
    // Pixel 0 starts a quarter pixel further left than the others.
    const float xs = x == 0 ? static_cast<float>(-centreX) - 0.25f + xShift
                            : static_cast<float>(x - centreX) + xShift;
    if (uniform) {
      const float jitterY = kPixelJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 11];
      const float jitterX = kPixelJitter[static_cast<uint32_t>(NextNoise(context.noise)) % 11];
      const float xc = x == 0 ? xs + 0.25f : static_cast<float>(x - centreX) + 0.25f;
      float colour[3];
      row.fog[x] = sample(context, a, xc + jitterX, y0 + 0.25f + jitterY, colour);
      for (int k = 0; k < 3; ++k) v[k] = static_cast<uint16_t>(1020.0f * colour[k]);
      continue;
    }

    // One sample per cell, in the order a, b, c, d; one call site keeps the loop compact.
    const int32_t codes[4] = {a, b, c, d};
#if defined(SFERION_SHADE_SSE2) && defined(SFERION_HAS_AVX2_TARGET)
    if constexpr (TwoPixelsAtOnce<Sampler>()) {
      if (context.eightSamplesAtOnce) {
        if (waitingX < 0) {
          waiting = GatherPixelLanes<false>(context, codes, xs, y0);
          waitingX = x;
          continue;
        }
        const PixelLanes lanes = GatherPixelLanes<false>(context, codes, xs, y0);
        ShadePhongEight(context, waiting, lanes, &row.v[3 * waitingX], v);
        row.fog[waitingX] = LastSampleFog(waiting);
        row.fog[x] = LastSampleFog(lanes);
        waitingX = -1;
        continue;
      }
    }
#endif
    if constexpr (FourAtOnce<Sampler>()) {
      if (context.fourSamplesAtOnce) {
        row.fog[x] = sample.Four(context, codes, xs, y0, v);
        continue;
      }
    }
    float samples[4][3];
    float fog = 0;
    for (int i = 0; i < 4; ++i) {
      fog = sample(context, codes[i], xs + 0.5f * static_cast<float>(i & 1),
                   y0 + 0.5f * static_cast<float>(i >> 1), samples[i]);
    }
    row.fog[x] = fog;
    for (int k = 0; k < 3; ++k) {
      const float sum = samples[0][k] + samples[1][k] + samples[2][k] + samples[3][k];
      v[k] = static_cast<uint16_t>(255.0f * sum);
    }
  }
#if defined(SFERION_SHADE_SSE2) && defined(SFERION_HAS_AVX2_TARGET)
  if (waitingX >= 0) {
    // The row's last such pixel, beside a copy of itself.
    uint16_t unused[3];
    ShadePhongEight(context, waiting, waiting, &row.v[3 * waitingX], unused);
    row.fog[waitingX] = LastSampleFog(waiting);
  }
#endif
}

// Filters one row of pixel values horizontally and stores it. Inside the row: [1 2 1], or the
// box [1 1 1] x 4/3 where the right neighbour is fogged (its fog factor below 0.85), or in
// red/green stereo the grey of [1 2 1] into this eye's channels. The end pixels repeat their
// edge value ([3 1] and [1 3]) and, like the pixel before the last, always take the plain filter
// in all three channels.
void FilterRow(const RowValues& row, int32_t width, bool redGreen, int32_t pass, uint16_t* out) {
  const uint16_t* v = row.v.data();
  const auto plain = [&](int32_t x) {
    const uint16_t* left = &v[3 * std::max(x - 1, 0)];
    const uint16_t* mid = &v[3 * x];
    const uint16_t* right = &v[3 * std::min(x + 1, width - 1)];
    for (int k = 0; k < 3; ++k)
      out[3 * x + k] = static_cast<uint16_t>(left[k] + 2 * mid[k] + right[k]);
  };
  plain(0);
  if (redGreen) {
    const int channel = pass == 0 ? 0 : 1;
    for (int32_t x = 1; x <= width - 3; ++x) {
      const uint16_t* p = &v[3 * x];
      const int32_t mr = p[-3] + 2 * p[0] + p[3];
      const int32_t mg = p[-2] + 2 * p[1] + p[4];
      const int32_t mb = p[-1] + 2 * p[2] + p[5];
      const auto grey = static_cast<uint16_t>(0.1 * (3 * mr + 6 * mg + mb));
      out[3 * x + channel] = grey;
      if (pass != 0) out[3 * x + 2] = grey;
    }
  } else {
    for (int32_t x = 1; x <= width - 3; ++x) {
      const uint16_t* p = &v[3 * x];
      uint16_t* o = &out[3 * x];
      if (row.fog[x + 1] < 0.85f) {
        for (int k = 0; k < 3; ++k)
          o[k] = static_cast<uint16_t>(4 * (p[k - 3] + p[k] + p[k + 3]) / 3);
      } else {
        for (int k = 0; k < 3; ++k) o[k] = static_cast<uint16_t>(p[k - 3] + 2 * p[k] + p[k + 3]);
      }
    }
  }
  for (int32_t x = std::max(width - 2, 1); x < width; ++x) plain(x);
}

// The rows a stage's shading covers and the noise it draws there. Band b of `noiseBands` draws
// from BandNoise(noiseSeed, b) at its first row on; without noise bands the context's noise
// runs on through all rows.
struct ShadedRows {
  int32_t first, end;
  int32_t pass;
  int32_t noiseBands = 0;
  uint32_t noiseSeed = 0;
};

// How many noise values ShadeRowPixels draws for one image row: two for a pixel of one code
// (its jitter), plus, per sample, two where a Phong sample meets a sphere and where a toon sample
// lies inside one.
template <typename Entry>
int64_t RowNoiseDraws(const Entry* top, const Entry* bottom, int32_t width, bool redGreen,
                      bool toon) {
  auto sampleDraws = [toon](int32_t code) { return (toon ? code < 0 : code != 0) ? 2 : 0; };
  int64_t draws = 0;
  for (int32_t x = 0; x < width; ++x) {
    const int32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
    const bool uniform = a == b && b == c && c == d && !(redGreen && x >= 2 && x <= width - 2);
    draws += uniform ? 2 + sampleDraws(a)
                     : sampleDraws(a) + sampleDraws(b) + sampleDraws(c) + sampleDraws(d);
  }
  return draws;
}

template <typename Entry, typename Sampler>
void ShadeRows(const ShadeInputs& inputs, SampleContext& context, Sampler sample, int32_t centreX,
               int32_t centreY, const ShadedRows& rows) {
  const FrameBuffers& frame = inputs.frame;
  const int32_t width = frame.renderWidth;
  const int32_t rowStart = std::max(rows.first, 0);
  const int32_t rowEnd = std::min(rows.end, frame.renderHeight);
  if (rowStart >= rowEnd || width <= 0) return;

  // Each pass shades the plane it rasterized; the second eye of a side-by-side pair goes to the
  // right half of the colour rows, the second red/green eye over the first.
  const StereoMode stereoMode = inputs.view.stereoMode;
  const bool secondEye = rows.pass != 0 && stereoMode != kStereoOff;
  const bool redGreen = stereoMode == kStereoRedGreen;
  const int32_t outStart = secondEye && !redGreen ? width : 0;
  const auto* plane = reinterpret_cast<const Entry*>(IndexPlane(frame, secondEye ? 1 : 0));
  const int64_t pitch = frame.allocWidth;

  // The noise band the first row lies in, and the values it draws before that row.
  int32_t noiseBand = 0;
  auto bandStart = [&](int32_t b) {
    return BandBegin(WorkerBand{b, rows.noiseBands, rows.pass}, frame.renderHeight);
  };
  if (rows.noiseBands > 0) {
    while (noiseBand + 1 < rows.noiseBands && bandStart(noiseBand + 1) <= rowStart) ++noiseBand;
    int64_t draws = 0;
    const bool toon = ToonActive(context.settings);
    for (int32_t y = bandStart(noiseBand); y < rowStart; ++y) {
      const Entry* top = plane + 2 * y * pitch;
      draws += RowNoiseDraws(top, top + pitch, width, redGreen, toon);
    }
    context.noise = SkipNoise(BandNoise(rows.noiseSeed, noiseBand), static_cast<uint64_t>(draws));
  }

  // The preview grid is offset differently: by a quarter pixel in x for the second eye, not at
  // all in y for the first.
  const bool preview = frame.previewMode != 0;
  const float xShift = preview && secondEye ? -0.25f : 0.0f;
  const float yShift = preview && !secondEye ? 0.0f : -0.25f;

  RowValues row{std::vector<uint16_t>(3 * static_cast<size_t>(width)),
                std::vector<float>(static_cast<size_t>(width))};
  const bool prefetch =
      int64_t{inputs.sphereCount} * int64_t{sizeof(ViewSphere)} > kCachedRecordBytes;
  const bool gathersRays =
      std::is_same_v<Sampler, ShadowSampler> && ShadowRaysWalkTogether(context.shadow);
  bool gatherRow = false;
  int32_t lastAhead = 0;
  for (int32_t x = 0; prefetch && x < width; ++x) {
    PrefetchPixelSpheres(context.spheres, plane + 2 * rowStart * pitch + 2 * x, pitch, lastAhead);
  }
  for (int32_t y = rowStart; y < rowEnd; ++y) {
    if (noiseBand + 1 < rows.noiseBands && bandStart(noiseBand + 1) == y) {
      context.noise = BandNoise(rows.noiseSeed, ++noiseBand);
    }
    const Entry* top = plane + 2 * y * pitch;
    const Entry* ahead = prefetch && y + 1 < rowEnd ? top + 2 * pitch : nullptr;
    const float y0 = static_cast<float>(y - centreY) + yShift;
    ShadowBatch& batch = context.shadowBatch;
    batch.smallDiscRays = 0;
    if (gatherRow) {
      // The row once to gather its shadow rays, then again with their answers.
      const NoiseState start = context.noise;
      batch.rays.clear();
      batch.mode = ShadowBatch::Mode::kGathering;
      ShadeRowPixels(context, ShadowRayCaster{}, top, top + pitch, width, centreX, y0, xShift,
                     redGreen, row, ahead, pitch);
      AnswerShadowBatch(context.shadow, batch);
      context.noise = start;
      ShadeRowPixels(context, sample, top, top + pitch, width, centreX, y0, xShift, redGreen, row,
                     static_cast<const Entry*>(nullptr), pitch);
      batch.mode = ShadowBatch::Mode::kAsking;
    } else {
      ShadeRowPixels(context, sample, top, top + pitch, width, centreX, y0, xShift, redGreen, row,
                     ahead, pitch);
    }
    // Rows next to each other show much the same discs.
    gatherRow = gathersRays && batch.smallDiscRays >= kRaysWorthGathering;
    uint16_t* out = frame.colourBuffer + (y + 2) * static_cast<int64_t>(frame.colourRowPitch) +
                    3 * static_cast<int64_t>(outStart);
    FilterRow(row, width, redGreen, rows.pass, out);
  }
}

template <typename Entry>
void ShadeRowsInMode(const ShadeInputs& inputs, SampleContext& context, int32_t centreX,
                     int32_t centreY, const ShadedRows& rows) {
  if (ToonActive(context.settings)) {
    ShadeRows<Entry>(inputs, context, ToonSampler{}, centreX, centreY, rows);
  } else if (ShadowsOn(context.settings)) {
    ShadeRows<Entry>(inputs, context, ShadowSampler{}, centreX, centreY, rows);
  } else {
    ShadeRows<Entry>(inputs, context, PhongSampler{}, centreX, centreY, rows);
  }
}

void ShadeRowSpan(const ShadeInputs& inputs, SampleContext& context, int32_t centreX,
                  int32_t centreY, const ShadedRows& rows) {
  switch (inputs.frame.indexWidth) {
    case kIndex8:
      ShadeRowsInMode<int8_t>(inputs, context, centreX, centreY, rows);
      break;
    case kIndex16:
      ShadeRowsInMode<int16_t>(inputs, context, centreX, centreY, rows);
      break;
    default:
      ShadeRowsInMode<int32_t>(inputs, context, centreX, centreY, rows);
      break;
  }
}

}  // namespace

SampleContext::SampleContext(const ShadeInputs& inputs, NoiseState noiseState)
    : settings(inputs.settings),
      spheres(inputs.spheres),
      colours(inputs.colours.floats),
      shadow{inputs.spheres,
             inputs.sphereCount,
             ShadowUnitsPerPixel(inputs.view.eyeDepth, inputs.view.projScale),
             inputs.shadowIndex,
             nullptr,
             inputs.shadowTurn,
             inputs.centres,
             inputs.view.viewRotation,
             inputs.eightBoxesAtOnce},
      noise(noiseState),
      fog(settings, inputs.view.viewDepthOffset),
      fourSamplesAtOnce(inputs.fourSamplesAtOnce),
      eightSamplesAtOnce(inputs.fourSamplesAtOnce && inputs.eightSamplesAtOnce) {
  if (settings.lightsReady == 0) ComputeLightVectors(settings);
  if (inputs.shadowIndex != nullptr) shadow.candidates = &shadowCandidates;
  flatDiffuse = settings.diffuse * settings.lightDir[0][2];
  const auto flatIndex = static_cast<int32_t>(settings.lightHalf[0][2]);
  flatSpecular = settings.specularTable[std::clamp(flatIndex, 0, kSpecularTableSize - 1)];
}

float ShadeSample(SampleContext& context, int32_t code, float x, float y, float out[3]) {
  if (ToonActive(context.settings)) return ShadeToonSample(context, code, out);
  if (ShadowsOn(context.settings)) return ShadePhongSample<true>(context, code, x, y, out);
  return ShadePhongSample<false>(context, code, x, y, out);
}

void ShadeBand(const ShadeInputs& inputs, int32_t centreX, int32_t centreY, const WorkerBand& band,
               NoiseState& noise) {
  SampleContext context(inputs, noise);
  const int32_t height = inputs.frame.renderHeight;
  ShadeRowSpan(inputs, context, centreX, centreY,
               ShadedRows{BandBegin(band, height), BandEnd(band, height), band.pass});
  noise = context.noise;
}

void ShadeWorker(const ShadeInputs& inputs, const WorkerBand& band, NoiseState& noise) {
  ShadeBand(inputs, inputs.frame.renderCentreX + inputs.view.panX,
            inputs.frame.renderCentreY + inputs.view.panY, band, noise);
}

void ShadeWorkerRows(const ShadeInputs& inputs, int32_t first, int32_t end, int32_t pass,
                     int32_t noiseBands, uint32_t noiseSeed) {
  SampleContext context(inputs, NoiseState{});
  ShadeRowSpan(inputs, context, inputs.frame.renderCentreX + inputs.view.panX,
               inputs.frame.renderCentreY + inputs.view.panY,
               ShadedRows{first, end, pass, std::max(noiseBands, 1), noiseSeed});
}
