/* Built as strict C99 (-std=c99 -pedantic-errors): the public header must be plain C. */
#include "veltra.h"

#include <stddef.h>

#if VELTRA_VERSION_MAJOR != 1 || VELTRA_VERSION_MINOR != 1 || VELTRA_VERSION_PATCH != 5
#error "unexpected version macros"
#endif

static int32_t noInput(float* frames, int32_t framesWanted) {
  (void)frames;
  (void)framesWanted;
  /* Zero frames reported, so the buffer is left unwritten. */
  return 0;
}

/* Calls every function once from C; returns the number of unexpected results. */
int veltraCallEverythingFromC(void) {
  /* Each line adds its comparison's 0 or 1, so a miss does not stop the later calls and the total
     counts the misses. */
  int failures = 0;
  veltra_Runtime* runtime = NULL;
  veltra_ThreadContext* thread = NULL;
  veltra_AudioCallback callback = noInput;
  float output[16];
  int64_t handle;

  failures += veltra_createRuntime(&runtime, &thread) != VELTRA_CONTEXT_OK;
  failures += veltra_getCurrentThread(runtime) != thread;
  failures += veltra_attachThread(runtime, &thread) != VELTRA_CONTEXT_OK;
  /* This rate must be refused with 0, which cannot be mistaken for a handle since those start at
     1. */
  failures += veltra_createEngine(thread, 8000.0f, 1, 1.0, 1, 0.5f) != 0;
  handle = veltra_createEngine(thread, 44100.0f, 1, 1.0, 1, 0.5f);
  failures += handle < 1;
  failures += veltra_getOutputChunkLength(thread, handle) < 1;
  failures += veltra_prepareRealtime(thread, -5, 1.0) != -1.0;
  failures += veltra_process(thread, -5, callback, output) != -1;
  failures += veltra_destroyEngine(thread, handle) != 1;
  failures += veltra_detachThread(thread) != VELTRA_CONTEXT_OK;
  /* The context was just detached, so teardown must reject it and leave the runtime alive.
     Attaching again yields a context with which the final teardown succeeds; swapping these steps
     would break the expected codes. */
  failures += veltra_tearDownRuntime(thread) != VELTRA_CONTEXT_INVALID;
  failures += veltra_attachThread(runtime, &thread) != VELTRA_CONTEXT_OK;
  failures += veltra_tearDownRuntime(thread) != VELTRA_CONTEXT_OK;
  return failures;
}
