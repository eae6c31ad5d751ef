#pragma once

// The one place the library's SIMD lanes come from: SSE2 itself on x86-64, and the same
// operations through SIMDe's portable forms on other architectures.
#if defined(__SSE2__)
#include <emmintrin.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif
