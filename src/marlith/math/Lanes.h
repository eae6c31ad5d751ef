#pragma once

// The one way to SSE2 lanes in the library; include it only where lanes are used. x86-64 has
// SSE2 in every processor. Elsewhere SIMDe supplies the same operations on the target's own
// vectors (NEON on aarch64), each lane one IEEE operation as on x86-64, so every kernel has one
// form and gives the same bits on both. The build keeps -ffp-contract=off in force here too, so no
// multiply and add of a lane fuse.
#if defined(__x86_64__)
#include <emmintrin.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#endif
