/*
 * Fills the flags from run-time checks or, failing those, from what the target architecture
 * guarantees; a flag no branch sets stays 0.
 */
#include "base/processor_features.h"

ProcessorFeatures DetectProcessorFeatures() {
  ProcessorFeatures features;
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  // The checks below read data that this call fills, which matters before static constructors have
  // run.
  __builtin_cpu_init();
  features.cpuHasSse = __builtin_cpu_supports("sse") ? 1 : 0;
  features.cpuHasSse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
  features.cpuHasSse41 = __builtin_cpu_supports("sse4.1") ? 1 : 0;
  features.cpuHasAvx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
#elif defined(_M_X64)
  // Every x86-64 processor has SSE and SSE2.
  features.cpuHasSse = 1;
  features.cpuHasSse2 = 1;
#endif
  return features;
}
