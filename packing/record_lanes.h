#pragma once
// Four sphere records side by side, lane q for record q, in the integer arithmetic of
// SphereFromRecord: the child search and the storing of children both take records four at a
// time (AVX2).

#include "packing/descartes.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define SFERION_RECORD_LANES 1

struct RecordLanes {
  __m128i row[4];     // a, b, c, d of record q
  __m128i weight[4];  // weight e (a, b, c, d) of each record
  __m128i m;
  __m128i sum;        // a + b + c + d
  __m128i x, y, z;    // the numerators of the centre
};

__attribute__((target("avx2"))) inline RecordLanes LoadRecordLanes(const SphereRecord* records) {
  RecordLanes lanes;
  for (int q = 0; q < 4; ++q) {
    lanes.row[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&records[q].a));
  }
  const __m128i* row = lanes.row;
  const __m128i ab01 = _mm_unpacklo_epi32(row[0], row[1]);
  const __m128i ab23 = _mm_unpacklo_epi32(row[2], row[3]);
  const __m128i cd01 = _mm_unpackhi_epi32(row[0], row[1]);
  const __m128i cd23 = _mm_unpackhi_epi32(row[2], row[3]);
  const __m128i* w = lanes.weight;
  lanes.weight[0] = _mm_unpacklo_epi64(ab01, ab23);
  lanes.weight[1] = _mm_unpackhi_epi64(ab01, ab23);
  lanes.weight[2] = _mm_unpacklo_epi64(cd01, cd23);
  lanes.weight[3] = _mm_unpackhi_epi64(cd01, cd23);
  lanes.m = _mm_setr_epi32(records[0].m, records[1].m, records[2].m, records[3].m);
  lanes.sum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(w[0], w[1]), w[2]), w[3]);
  lanes.x = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(w[0], w[1]), w[2]), w[3]);
  lanes.y = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(w[1], w[0]), w[2]), w[3]);
  lanes.z = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(w[2], w[0]), w[1]), w[3]);
  return lanes;
}

#endif
