/*
 * Stretches a sound file through the Veltra C interface and writes the result in the input's
 * format.
 *
 *   veltra_stretch [-r ratio] [-q quality] [-t sensitivity] input.wav output.wav
 *
 *   -r ratio        output length / input length, 0.25 to 4.0 (default 1.5; above 1 is slower)
 *   -q quality      1 (fastest) to 5 (best) (default 3)
 *   -t sensitivity  transient sensitivity, 0 to 1 (default 0.5)
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "veltra.h"

/* The input callback has no user-data argument, so the file it reads from is kept here. */
static SNDFILE* g_input = NULL;

static int32_t readInput(float* frames, int32_t framesWanted) {
  if (framesWanted <= 0) {
    return 0;
  }
  /* A short count at the end of the file ends the engine's input. */
  return (int32_t)sf_readf_float(g_input, frames, framesWanted);
}

static void usage(const char* program) {
  fprintf(stderr,
          "usage: %s [-r ratio] [-q quality] [-t sensitivity] input.wav output.wav\n"
          "  -r ratio        output length / input length, 0.25 to 4.0 (default 1.5)\n"
          "  -q quality      1 (fastest) to 5 (best) (default 3)\n"
          "  -t sensitivity  transient sensitivity, 0 to 1 (default 0.5)\n",
          program);
}

/* Parses the whole text as a number within [low, high]; prints why when it is not. */
static int parseNumber(const char* option, const char* text, double low, double high, double* value) {
  char* end = NULL;
  errno = 0;
  double parsed = strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || isnan(parsed)) {
    fprintf(stderr, "error: %s expects a number, got '%s'\n", option, text);
    return 0;
  }
  if (parsed < low || parsed > high) {
    fprintf(stderr, "error: %s %s is out of range (%g to %g)\n", option, text, low, high);
    return 0;
  }
  *value = parsed;
  return 1;
}

int main(int argc, char** argv) {
  double ratio = 1.5;
  double quality = 3.0;
  double sensitivity = 0.5;
  int option;
  while ((option = getopt(argc, argv, "r:q:t:h")) != -1) {
    switch (option) {
      case 'r':
        if (!parseNumber("-r (ratio)", optarg, 0.25, 4.0, &ratio)) return 2;
        break;
      case 'q':
        if (!parseNumber("-q (quality)", optarg, 1.0, 5.0, &quality)) return 2;
        if (quality != floor(quality)) {
          fprintf(stderr, "error: -q (quality) expects a whole number from 1 to 5, got '%s'\n", optarg);
          return 2;
        }
        break;
      case 't':
        if (!parseNumber("-t (sensitivity)", optarg, 0.0, 1.0, &sensitivity)) return 2;
        break;
      case 'h':
        usage(argv[0]);
        return 0;
      default:
        usage(argv[0]);
        return 2;
    }
  }
  if (argc - optind != 2) {
    usage(argv[0]);
    return 2;
  }
  const char* inputPath = argv[optind];
  const char* outputPath = argv[optind + 1];

  FILE* probe = fopen(inputPath, "rb");
  if (probe == NULL) {
    fprintf(stderr, "error: cannot read '%s': %s\n", inputPath, strerror(errno));
    return 1;
  }
  fclose(probe);
  SF_INFO inInfo;
  memset(&inInfo, 0, sizeof inInfo);
  g_input = sf_open(inputPath, SFM_READ, &inInfo);
  if (g_input == NULL) {
    fprintf(stderr, "error: '%s' is not a readable sound file: %s\n", inputPath, sf_strerror(NULL));
    return 1;
  }
  if (inInfo.samplerate < 32000 || inInfo.samplerate > 192000) {
    fprintf(stderr, "error: '%s' has a sample rate of %d Hz; the stretcher takes 32000 to 192000 Hz\n", inputPath,
            inInfo.samplerate);
    sf_close(g_input);
    return 1;
  }
  if (inInfo.channels < 1 || inInfo.channels > 8) {
    fprintf(stderr, "error: '%s' has %d channels; the stretcher takes 1 to 8\n", inputPath, inInfo.channels);
    sf_close(g_input);
    return 1;
  }

  veltra_Runtime* runtime = NULL;
  veltra_ThreadContext* thread = NULL;
  if (veltra_createRuntime(&runtime, &thread) != VELTRA_CONTEXT_OK) {
    fprintf(stderr, "error: cannot create the Veltra runtime\n");
    sf_close(g_input);
    return 1;
  }
  int64_t engine = veltra_createEngine(thread, (float)inInfo.samplerate, inInfo.channels, ratio, (int32_t)quality,
                                       (float)sensitivity);
  if (engine == 0) {
    fprintf(stderr, "error: the engine could not be created (rate %d Hz, %d channels, ratio %g, quality %d)\n",
            inInfo.samplerate, inInfo.channels, ratio, (int)quality);
    veltra_tearDownRuntime(thread);
    sf_close(g_input);
    return 1;
  }
  int32_t chunk = veltra_getOutputChunkLength(thread, engine);
  float* buffer = chunk > 0 ? malloc((size_t)chunk * (size_t)inInfo.channels * sizeof(float)) : NULL;

  SF_INFO outInfo = inInfo;
  outInfo.frames = 0;
  SNDFILE* output = buffer != NULL ? sf_open(outputPath, SFM_WRITE, &outInfo) : NULL;
  int status = 0;
  if (buffer == NULL) {
    fprintf(stderr, "error: no memory for the output chunk\n");
    status = 1;
  } else if (output == NULL) {
    fprintf(stderr, "error: cannot write '%s': %s\n", outputPath, sf_strerror(NULL));
    status = 1;
  } else {
    /* Float to integer formats: clip instead of wrapping around. */
    sf_command(output, SFC_SET_CLIPPING, NULL, SF_TRUE);
    long long written = 0;
    int32_t n;
    while ((n = veltra_process(thread, engine, readInput, buffer)) > 0) {
      if (sf_writef_float(output, buffer, n) != n) {
        fprintf(stderr, "error: writing '%s' failed: %s\n", outputPath, sf_strerror(output));
        status = 1;
        break;
      }
      written += n;
    }
    sf_close(output);
    if (status == 0) {
      printf("%s: %lld frames at %d Hz -> %s: %lld frames (ratio %g, quality %d)\n", inputPath,
             (long long)inInfo.frames, inInfo.samplerate, outputPath, written, ratio, (int)quality);
    }
  }
  free(buffer);
  veltra_destroyEngine(thread, engine);
  veltra_tearDownRuntime(thread);
  sf_close(g_input);
  return status;
}
