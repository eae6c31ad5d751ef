/*
 * Writes a short test sound for the stretcher: a decaying A major chord with a few plucked
 * onsets, as 16-bit PCM WAV.
 *
 *   veltra_tone output.wav [seconds] [sample rate] [channels]
 *
 * Defaults: 3 seconds, 44100 Hz, 2 channels.
 */
#include <math.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    fprintf(stderr, "usage: %s output.wav [seconds] [sample rate] [channels]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? atof(argv[2]) : 3.0;
  const int rate = argc > 3 ? atoi(argv[3]) : 44100;
  const int channels = argc > 4 ? atoi(argv[4]) : 2;
  if (!(seconds > 0.0 && seconds <= 600.0) || rate < 8000 || rate > 384000 || channels < 1 || channels > 8) {
    fprintf(stderr, "error: want 0 < seconds <= 600, 8000 <= rate <= 384000, 1 <= channels <= 8\n");
    return 2;
  }
  SF_INFO info = {0};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
  if (file == NULL) {
    fprintf(stderr, "error: cannot write '%s': %s\n", argv[1], sf_strerror(NULL));
    return 1;
  }
  const double pi = 3.14159265358979323846;
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  const long frames = (long)(seconds * rate);
  float* frame = malloc(sizeof(float) * (size_t)channels);
  if (frame == NULL) {
    sf_close(file);
    return 1;
  }
  for (long i = 0; i < frames; ++i) {
    const double t = (double)i / rate;
    /* A new pluck every half second: the notes restart with a fast attack and a slow decay. */
    const double sinceOnset = fmod(t, 0.5);
    const double envelope = (1.0 - exp(-sinceOnset * 400.0)) * exp(-sinceOnset * 4.0);
    double sample = 0.0;
    for (int k = 0; k < 4; ++k) {
      sample += sin(2.0 * pi * notes[k] * t) / 4.0;
    }
    for (int c = 0; c < channels; ++c) {
      /* A slight pan per channel, so channels differ. */
      const double gain = 0.6 + 0.2 * cos(pi * (c + 0.5) / channels);
      frame[c] = (float)(gain * envelope * sample);
    }
    sf_writef_float(file, frame, 1);
  }
  free(frame);
  sf_close(file);
  printf("wrote %s: %.2f s of a chord at %d Hz, %d channels\n", argv[1], seconds, rate, channels);
  return 0;
}
