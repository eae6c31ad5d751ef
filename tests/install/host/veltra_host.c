/*
 * A host built against the installed library only: it stretches one second of a stereo sine by
 * 2 at quality 3 and checks what came back. Exit status 0 when everything holds.
 *
 *   veltra_host expected-version
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <veltra.h>

/* Also the length of the input in frames, since the host feeds exactly one second. */
#define RATE 44100
#define CHANNELS 2

/* The callback has no parameter for the caller's data, so its position and end mark are kept in
   globals. */
static int64_t g_framesRead = 0;
static int g_inputEnded = 0;

/* Fills interleaved stereo frames, the right channel at half the level of the left. Returning
   fewer than wanted marks the end: with requests of 1000 frames, the 45th call returns the last
   100 of 44100. */
static int32_t readInput(float* frames, int32_t framesWanted) {
  int32_t n = 0;
  while (n < framesWanted && g_framesRead < RATE) {
    float value = (float)(0.5 * sin(2.0 * 3.14159265358979323846 * 440.0 * (double)g_framesRead / RATE));
    frames[n * CHANNELS] = value;
    frames[n * CHANNELS + 1] = 0.5f * value;
    ++n;
    ++g_framesRead;
  }
  if (n < framesWanted) {
    g_inputEnded = 1;
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], VELTRA_VERSION_STRING) != 0) {
    fprintf(stderr, "veltra_host: the header says version %s\n", VELTRA_VERSION_STRING);
    return 1;
  }
  veltra_Runtime* runtime = NULL;
  veltra_ThreadContext* thread = NULL;
  if (veltra_createRuntime(&runtime, &thread) != VELTRA_CONTEXT_OK) {
    fprintf(stderr, "veltra_host: no runtime\n");
    return 1;
  }
  /* Stays 1 unless the checks on the output pass, so the other paths need not set it. */
  int status = 1;
  int64_t engine = veltra_createEngine(thread, (float)RATE, CHANNELS, 2.0, 3, 0.5f);
  /* A failed step makes the next one fail too: no engine gives a chunk of -1, which gives no
     buffer, and one branch reports them all. */
  int32_t chunk = engine != 0 ? veltra_getOutputChunkLength(thread, engine) : -1;
  float* out = chunk > 0 ? malloc(sizeof(float) * CHANNELS * (size_t)chunk) : NULL;
  if (out != NULL) {
    int64_t written = 0;
    double squares = 0.0;
    int32_t n;
    while ((n = veltra_process(thread, engine, readInput, out)) > 0) {
      for (int32_t i = 0; i < n; ++i) {
        squares += (double)out[i * CHANNELS] * out[i * CHANNELS];
      }
      written += n;
    }
    /* The input's left channel has an RMS of 0.354; the stretched one stays near it. */
    double rms = written > 0 ? sqrt(squares / (double)written) : 0.0;
    printf("veltra_host: %lld frames in, %lld frames out, RMS %.3f\n", (long long)g_framesRead, (long long)written,
           rms);
    /* The loop above stops at zero and at negative counts alike, so the end mark tells an early
       failure from a finished stretch. The length must then be exactly 2 * 44100 = 88200 frames. */
    if (!g_inputEnded) {
      fprintf(stderr, "veltra_host: the engine failed before the input ended\n");
    } else if (written != 2 * RATE || rms < 0.25 || rms > 0.5) {
      fprintf(stderr, "veltra_host: unexpected output\n");
    } else {
      status = 0;
    }
  } else {
    fprintf(stderr, "veltra_host: no engine\n");
  }
  free(out);
  /* The engine is destroyed while its thread context still exists, before the runtime is torn
     down. */
  if (engine != 0 && veltra_destroyEngine(thread, engine) != 1) {
    status = 1;
  }
  veltra_tearDownRuntime(thread);
  return status;
}
