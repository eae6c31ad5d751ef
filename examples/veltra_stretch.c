/*
 * Stretches a sound file through the Veltra C interface and writes the result in the input's
 * format.
 *
 *   veltra_stretch [options] input output        (--help lists the options)
 *
 * The output is written to a temporary file in the output's folder and renamed into place only
 * when the whole run has succeeded, so a failed or interrupted run leaves an existing output file
 * as it was. An input that holds fewer frames than its header promises is refused unless
 * --accept-truncated is given. Exit status: 0 done, 1 failed, 2 bad usage (the input named as
 * output included).
 */
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "veltra.h"

/* Inputs at least this long (seconds of audio) get a progress line on a terminal. */
#define PROGRESS_MIN_SECONDS 10.0
/* The progress line is redrawn at most this often (seconds). */
#define PROGRESS_INTERVAL 0.1

/* The input callback has no user-data argument, so the file it reads and what it saw are kept here. */
static SNDFILE* g_input = NULL;
static long long g_framesRead = 0;
static int g_inputEnded = 0;
static int g_readFailed = 0;

/* The temporary output, removed when one of these signals ends the run: every signal whose default
   is to end the process and that can be caught, except those that report a fault of the program
   itself (SIGSEGV, SIGBUS, ...), and the real-time signals, added at run time. */
static char g_tempPath[PATH_MAX + 16];
static volatile sig_atomic_t g_tempExists = 0;
static const int g_endingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                      SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL};
#define ENDING_SIGNAL_COUNT (sizeof g_endingSignals / sizeof g_endingSignals[0])

/* The ending signals, the real-time ones included. */
static void endingSignals(sigset_t* signals) {
  sigemptyset(signals);
  for (size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
    sigaddset(signals, g_endingSignals[i]);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    sigaddset(signals, s);
  }
}

/* Catches every ending signal, except one that was ignored when the program started (nohup ignores
   SIGHUP, a shell's background job SIGINT and SIGQUIT): it stays ignored. */
static void catchEndingSignals(void (*handler)(int)) {
  sigset_t signals;
  endingSignals(&signals);
  struct sigaction onSignal;
  memset(&onSignal, 0, sizeof onSignal);
  onSignal.sa_handler = handler;
  onSignal.sa_flags = (int)SA_RESETHAND;
  sigemptyset(&onSignal.sa_mask);
  for (int s = 1; s <= SIGRTMAX; ++s) {
    struct sigaction previous;
    if (sigismember(&signals, s) == 1 && sigaction(s, NULL, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(s, &onSignal, NULL);
    }
  }
}

static unsigned long littleEndian32(const unsigned char* bytes) {
  return (unsigned long)bytes[0] | (unsigned long)bytes[1] << 8 | (unsigned long)bytes[2] << 16 |
         (unsigned long)bytes[3] << 24;
}

/* The frames a RIFF WAVE file's header promises: its data chunk's size over the frame size. -1
   for any other file, and for a header that leaves the length open (a size of 0 or 0xFFFFFFFF,
   as written by a recorder that could not come back to it). The decoder reads only the frames
   that are there, so this is how a file cut short shows. */
static long long wavePromisedFrames(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    return -1;
  }
  unsigned char head[12];
  long long frames = -1;
  unsigned long frameBytes = 0;
  if (fread(head, 1, sizeof head, file) == sizeof head && memcmp(head, "RIFF", 4) == 0 &&
      memcmp(head + 8, "WAVE", 4) == 0) {
    unsigned char chunk[8];
    while (fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
      unsigned long size = littleEndian32(chunk + 4);
      if (memcmp(chunk, "data", 4) == 0) {
        if (frameBytes > 0 && size != 0 && size != 0xFFFFFFFFul) {
          frames = (long long)(size / frameBytes);
        }
        break;
      }
      long skip = (long)size + (long)(size & 1); /* chunks are padded to an even length */
      if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
        unsigned char format[16];
        if (fread(format, 1, sizeof format, file) != sizeof format) {
          break;
        }
        frameBytes = (unsigned long)format[12] | (unsigned long)format[13] << 8; /* block align */
        skip -= (long)sizeof format;
      }
      if (fseek(file, skip, SEEK_CUR) != 0) {
        break;
      }
    }
  }
  fclose(file);
  return frames;
}

/* Says that the input holds fewer frames than promised; an error unless the user accepts it. */
static void reportTruncated(const char* inputPath, long long promised, long long read, int accepted) {
  fprintf(stderr, "%s: '%s' is cut short: its header promises %lld frames, %lld were read%s\n",
          accepted ? "warning" : "error", inputPath, promised, read,
          accepted ? "" : " (--accept-truncated stretches what there is)");
}

static int32_t readInput(float* frames, int32_t framesWanted) {
  if (framesWanted <= 0) {
    return 0;
  }
  sf_count_t n = sf_readf_float(g_input, frames, framesWanted);
  if (n < framesWanted) {
    /* A short count ends the engine's input for good: at the end of the file, or when a read failed. */
    g_inputEnded = 1;
    g_readFailed = sf_error(g_input) != SF_ERR_NO_ERROR;
  }
  g_framesRead += n;
  return (int32_t)n;
}

static void removeTempAndDie(int signal) {
  if (g_tempExists) {
    unlink(g_tempPath);
  }
  /* The handler was reset on entry: die of the same signal, so the caller sees what ended the run. */
  raise(signal);
}

static void usage(FILE* stream, const char* program) {
  fprintf(stream,
          "usage: %s [options] input output\n"
          "Stretches input to output in time, keeping its pitch; output gets the input's format.\n"
          "\n"
          "  -r, --ratio R          output length / input length, 0.25 to 4.0 (default 1.5);\n"
          "                         above 1 is slower, below 1 faster\n"
          "  -q, --quality Q        1 (fastest above ratio 0.5) to 5 (best) (default 3)\n"
          "  -t, --sensitivity S    transient sensitivity, 0 to 1 (default 0.5); 0 turns the\n"
          "                         transient handling off\n"
          "      --quiet            no progress line and no summary; errors are still reported\n"
          "      --accept-truncated stretch an input that holds fewer frames than its header\n"
          "                         promises (a file cut short) as far as it goes; without\n"
          "                         this, such an input fails the run\n"
          "  -h, --help             this text\n"
          "\n"
          "A progress line is shown on standard error when it is a terminal and the input lasts\n"
          "%g s or more. An existing output file is replaced only by a run that succeeded.\n"
          "Exit status: 0 done, 1 failed, 2 bad usage (including output = input).\n",
          program, PROGRESS_MIN_SECONDS);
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

static double secondsNow(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

typedef struct {
  int enabled;
  int onScreen; /* a progress line is drawn and still needs its line end */
  double start;
  double lastDraw;
  long long totalFrames;
  int rate;
} Progress;

static void drawProgress(Progress* progress, int force) {
  double now = secondsNow();
  if (!progress->enabled || (!force && now - progress->lastDraw < PROGRESS_INTERVAL)) {
    return;
  }
  progress->lastDraw = now;
  double elapsed = now - progress->start;
  double percent = 100.0 * (double)g_framesRead / (double)progress->totalFrames;
  double audioSeconds = (double)g_framesRead / progress->rate;
  fprintf(stderr, "\r%3d%%  %7.1f s elapsed  %7.1fx real time", (int)(percent < 100.0 ? percent : 100.0), elapsed,
          elapsed > 0.0 ? audioSeconds / elapsed : 0.0);
  fflush(stderr);
  progress->onScreen = 1;
}

/* Ends the progress line, so that what follows starts on a line of its own. */
static void endProgress(Progress* progress) {
  if (progress->onScreen) {
    fputc('\n', stderr);
    progress->onScreen = 0;
  }
}

/* The file the output path names: symbolic links are followed, also to a file that does not exist
   yet, so that the file they point to is written and the links kept. NULL with errno set when the
   links loop or a name grows too long; otherwise allocated. */
static char* outputTarget(const char* outputPath) {
  char* path = strdup(outputPath);
  for (int links = 0; path != NULL; ++links) {
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) {
      return path;
    }
    if (links == 40) {
      free(path);
      errno = ELOOP;
      return NULL;
    }
    char link[PATH_MAX];
    ssize_t length = readlink(path, link, sizeof link);
    if (length < 0 || length == (ssize_t)sizeof link) {
      free(path);
      errno = length < 0 ? errno : ENAMETOOLONG;
      return NULL;
    }
    link[length] = '\0';
    /* A relative link is relative to the folder that holds it. */
    const char* slash = strrchr(path, '/');
    int folderLength = link[0] != '/' && slash != NULL ? (int)(slash - path + 1) : 0;
    char* next = malloc((size_t)folderLength + (size_t)length + 1);
    if (next != NULL) {
      memcpy(next, path, (size_t)folderLength);
      memcpy(next + folderLength, link, (size_t)length + 1);
    }
    free(path);
    path = next;
  }
  return NULL;
}

/* Creates the temporary file beside target, with the permissions the output will have: those of
   the file it replaces, else the usual ones for a new file. Returns the descriptor, or -1. */
static int createTemp(const char* target, const struct stat* existing) {
  const char* slash = strrchr(target, '/');
  int folderLength = slash != NULL ? (int)(slash - target + 1) : 0;
  if (snprintf(g_tempPath, sizeof g_tempPath, "%.*s.%s.XXXXXX", folderLength, target, target + folderLength) >=
      (int)sizeof g_tempPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  /* No signal between creating the file and noting it, or an interrupt would leave it behind. */
  sigset_t signals;
  sigset_t previous;
  endingSignals(&signals);
  sigprocmask(SIG_BLOCK, &signals, &previous);
  int fd = mkstemp(g_tempPath);
  g_tempExists = fd >= 0;
  sigprocmask(SIG_SETMASK, &previous, NULL);
  if (fd < 0) {
    return -1;
  }
  mode_t mode;
  if (existing != NULL) {
    mode = existing->st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    int error = errno;
    close(fd);
    unlink(g_tempPath);
    g_tempExists = 0;
    errno = error;
    return -1;
  }
  return fd;
}

int main(int argc, char** argv) {
  double ratio = 1.5;
  double quality = 3.0;
  double sensitivity = 0.5;
  int quiet = 0;
  int acceptTruncated = 0;
  enum { OPTION_QUIET = 256, OPTION_ACCEPT_TRUNCATED };
  static const struct option longOptions[] = {{"ratio", required_argument, NULL, 'r'},
                                              {"quality", required_argument, NULL, 'q'},
                                              {"sensitivity", required_argument, NULL, 't'},
                                              {"quiet", no_argument, NULL, OPTION_QUIET},
                                              {"accept-truncated", no_argument, NULL, OPTION_ACCEPT_TRUNCATED},
                                              {"help", no_argument, NULL, 'h'},
                                              {NULL, 0, NULL, 0}};
  int option;
  while ((option = getopt_long(argc, argv, "r:q:t:h", longOptions, NULL)) != -1) {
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
      case OPTION_QUIET:
        quiet = 1;
        break;
      case OPTION_ACCEPT_TRUNCATED:
        acceptTruncated = 1;
        break;
      case 'h':
        usage(stdout, argv[0]);
        return 0;
      default:
        usage(stderr, argv[0]);
        return 2;
    }
  }
  if (argc - optind != 2) {
    usage(stderr, argv[0]);
    return 2;
  }
  const char* inputPath = argv[optind];
  const char* outputPath = argv[optind + 1];

  FILE* probe = fopen(inputPath, "rb");
  if (probe == NULL) {
    fprintf(stderr, "error: cannot read '%s': %s\n", inputPath, strerror(errno));
    return 1;
  }
  /* Same file by identity, not by name: a link or another spelling of the input is caught too. */
  struct stat inputStatus;
  struct stat outputStatus;
  int outputExists = stat(outputPath, &outputStatus) == 0;
  if (fstat(fileno(probe), &inputStatus) == 0 && outputExists && inputStatus.st_dev == outputStatus.st_dev &&
      inputStatus.st_ino == outputStatus.st_ino) {
    fprintf(stderr, "error: '%s' is the input file '%s'; name another output\n", outputPath, inputPath);
    fclose(probe);
    return 2;
  }
  fclose(probe);
  if (outputExists && S_ISDIR(outputStatus.st_mode)) {
    fprintf(stderr, "error: cannot write '%s': it is a folder\n", outputPath);
    return 1;
  }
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
  /* What the file says it holds; a run that reads less has met a file cut short. */
  long long promised = wavePromisedFrames(inputPath);
  if (inInfo.frames > promised && inInfo.frames < SF_COUNT_MAX) {
    promised = (long long)inInfo.frames;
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

  /* A device or pipe named as output (/dev/null) is written directly: there is no file to keep. */
  char* target = outputTarget(outputPath);
  int targetError = errno;
  struct stat targetStatus;
  int targetExists = target != NULL && stat(target, &targetStatus) == 0;
  int viaTemp = !targetExists || S_ISREG(targetStatus.st_mode);
  catchEndingSignals(removeTempAndDie);

  SF_INFO outInfo = inInfo;
  outInfo.frames = 0;
  SNDFILE* output = NULL;
  int tempFd = -1;
  int status = 0;
  if (chunk < 1) {
    fprintf(stderr, "error: the engine has no output chunk length\n");
    status = 1;
  } else if (buffer == NULL) {
    fprintf(stderr, "error: no memory for the output chunk\n");
    status = 1;
  } else if (target == NULL) {
    fprintf(stderr, "error: cannot write '%s': %s\n", outputPath, strerror(targetError));
    status = 1;
  } else if (viaTemp && (tempFd = createTemp(target, targetExists ? &targetStatus : NULL)) < 0) {
    fprintf(stderr, "error: cannot write '%s': %s\n", outputPath, strerror(errno));
    status = 1;
  } else {
    output = viaTemp ? sf_open_fd(tempFd, SFM_WRITE, &outInfo, SF_FALSE) : sf_open(target, SFM_WRITE, &outInfo);
    if (output == NULL) {
      fprintf(stderr, "error: cannot write '%s': %s\n", outputPath, sf_strerror(NULL));
      status = 1;
    }
  }

  Progress progress;
  memset(&progress, 0, sizeof progress);
  progress.start = secondsNow();
  progress.totalFrames = (long long)inInfo.frames;
  progress.rate = inInfo.samplerate;
  progress.enabled = !quiet && isatty(STDERR_FILENO) && inInfo.frames > 0 &&
                     (double)inInfo.frames >= PROGRESS_MIN_SECONDS * inInfo.samplerate;
  long long written = 0;
  if (output != NULL) {
    /* Float to integer formats: clip instead of wrapping around. */
    sf_command(output, SFC_SET_CLIPPING, NULL, SF_TRUE);
    int32_t n;
    while (!g_readFailed && (n = veltra_process(thread, engine, readInput, buffer)) > 0) {
      if (sf_writef_float(output, buffer, n) != n) {
        endProgress(&progress);
        fprintf(stderr, "error: writing '%s' failed: %s\n", outputPath, sf_strerror(output));
        status = 1;
        break;
      }
      written += n;
      drawProgress(&progress, 0);
    }
    if (status == 0) {
      drawProgress(&progress, 1);
      endProgress(&progress);
    }
    if (status == 0 && g_readFailed) {
      fprintf(stderr, "error: reading '%s' failed after %lld frames: %s\n", inputPath, g_framesRead,
              sf_strerror(g_input));
      status = 1;
    } else if (status == 0 && !g_inputEnded) {
      /* -1 before the input has ended is a failure of the engine (reported above it), not the end. */
      fprintf(stderr, "error: the stretcher failed after %lld of %lld input frames\n", g_framesRead,
              (long long)inInfo.frames);
      status = 1;
    } else if (status == 0 && g_framesRead < promised) {
      reportTruncated(inputPath, promised, g_framesRead, acceptTruncated);
      status = acceptTruncated ? 0 : 1;
    }
    if (sf_close(output) != 0 && status == 0) {
      fprintf(stderr, "error: writing '%s' failed\n", outputPath);
      status = 1;
    }
  }
  if (tempFd >= 0) {
    /* The data reaches the disk before the name does, so a crash cannot leave a half file as output. */
    if (status == 0 && fsync(tempFd) != 0) {
      fprintf(stderr, "error: writing '%s' failed: %s\n", outputPath, strerror(errno));
      status = 1;
    }
    if (close(tempFd) != 0 && status == 0) {
      fprintf(stderr, "error: writing '%s' failed: %s\n", outputPath, strerror(errno));
      status = 1;
    }
    if (status == 0 && rename(g_tempPath, target) != 0) {
      fprintf(stderr, "error: cannot replace '%s': %s\n", outputPath, strerror(errno));
      status = 1;
    }
    if (status != 0) {
      unlink(g_tempPath);
    }
    g_tempExists = 0;
  }
  if (status == 0 && !quiet) {
    printf("%s: %lld frames in -> %s: %lld frames out in %.2f s (%d Hz, ratio %g, quality %d)\n", inputPath,
           g_framesRead, outputPath, written, secondsNow() - progress.start, inInfo.samplerate, ratio, (int)quality);
  }
  free(target);
  free(buffer);
  veltra_destroyEngine(thread, engine);
  veltra_tearDownRuntime(thread);
  sf_close(g_input);
  return status;
}
