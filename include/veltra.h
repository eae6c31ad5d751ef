/*
 * Veltra: time-stretching of multi-channel audio.
 *
 * A host creates one engine per stream, then calls veltra_process again and again; every call
 * fills the host's buffer with one chunk of stretched, interleaved 32-bit float frames. The
 * engine pulls the input it needs through a callback passed with every process call.
 *
 * Units: sample rates in Hz; lengths in frames (one frame = one float per channel); every
 * buffer at this interface is interleaved, frame-major. A ratio is output length divided by
 * input length: above 1 the audio gets longer (slower), below 1 shorter (faster).
 *
 * Threads: the library starts no threads; everything runs on the calling thread. Engines may be
 * created, looked up and destroyed from several threads at once, but one engine must be used by
 * one thread at a time, and must not be destroyed while a call on it runs on another thread.
 *
 * Failures: no function lets a failure escape. A failure of the library's own code is printed to
 * standard error and the function returns the failure value stated beside it. The report names
 * the function, the engine (handle, quality, rate, channels, ratio, transient sensitivity) and
 * the cause: the failure's message, or its kind in words when it has none, with the function
 * and source line that raised it.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef VELTRA_H
#define VELTRA_H

#include <stdint.h>

#define VELTRA_VERSION_MAJOR 1
#define VELTRA_VERSION_MINOR 1
#define VELTRA_VERSION_PATCH 5
#define VELTRA_VERSION_STRING "1.1.5"

#if defined(_WIN32)
#  if defined(VELTRA_BUILDING_LIBRARY)
#    define VELTRA_API __declspec(dllexport)
#  else
#    define VELTRA_API __declspec(dllimport)
#  endif
#elif defined(VELTRA_BUILDING_LIBRARY)
#  define VELTRA_API __attribute__((visibility("default")))
#else
#  define VELTRA_API
#endif

#if defined(__cplusplus)
#  define VELTRA_NOEXCEPT noexcept
extern "C" {
#else
#  define VELTRA_NOEXCEPT
#endif

/*
 * The runtime and the per-thread context.
 *
 * Every engine function takes, first, the context of the calling thread. A host creates a
 * runtime once (which attaches the creating thread), attaches every other thread that calls the
 * library, detaches a thread before it ends and tears the runtime down at the end. A thread that
 * ends still attached loses its contexts as it ends: they are refused from then on, also to a
 * later thread that gets the same thread id from the system. The engine
 * functions do not read the context: engines belong to the process, not to a runtime, and
 * tearing a runtime down destroys no engine.
 *
 * Runtime and context pointers are handles, not addresses: the library never dereferences them
 * and never issues the same value twice in a process. The context functions look every pointer
 * up among the live runtimes and contexts, so a stale pointer (after detach or teardown, also
 * when new runtimes have been created since), a foreign one, or a runtime passed as a context
 * (or back) is refused, never followed. A detached or torn-down handle holds no memory. They
 * return VELTRA_CONTEXT_OK or one of the negative codes below.
 */
typedef struct veltra_Runtime veltra_Runtime;
typedef struct veltra_ThreadContext veltra_ThreadContext;

#define VELTRA_CONTEXT_OK 0
/* A null, stale or foreign pointer, or a context of another thread. */
#define VELTRA_CONTEXT_INVALID (-1)
/* Memory for the runtime or the context could not be had (or, after about 2^60 creations with
 * 64-bit pointers, 2^28 with 32-bit ones, no unused handle value is left). */
#define VELTRA_CONTEXT_NO_MEMORY (-2)

/*
 * Creates a runtime and attaches the calling thread to it. On success *runtime and *thread are
 * set; on failure they are set to NULL (when not NULL themselves). Any thread.
 */
VELTRA_API int32_t veltra_createRuntime(veltra_Runtime** runtime, veltra_ThreadContext** thread) VELTRA_NOEXCEPT;

/*
 * Attaches the calling thread to the runtime and sets *thread to its context. A thread that is
 * already attached gets its existing context again (and still needs only one detach). Any thread.
 */
VELTRA_API int32_t veltra_attachThread(veltra_Runtime* runtime, veltra_ThreadContext** thread) VELTRA_NOEXCEPT;

/*
 * Detaches the calling thread: thread must be the calling thread's own context, which is invalid
 * afterwards. Only the thread the context belongs to.
 */
VELTRA_API int32_t veltra_detachThread(veltra_ThreadContext* thread) VELTRA_NOEXCEPT;

/*
 * The calling thread's context in the runtime, or NULL when the thread is not attached or the
 * runtime is not live. Any thread.
 */
VELTRA_API veltra_ThreadContext* veltra_getCurrentThread(veltra_Runtime* runtime) VELTRA_NOEXCEPT;

/*
 * Tears down the runtime that thread belongs to, detaching every thread attached to it; all its
 * contexts become invalid. thread must be the calling thread's own context.
 */
VELTRA_API int32_t veltra_tearDownRuntime(veltra_ThreadContext* thread) VELTRA_NOEXCEPT;

/*
 * The input callback. The engine calls it with a buffer and the number of frames it wants; the
 * callback writes up to that many interleaved frames (channels floats per frame) and returns how
 * many it wrote. Returning fewer than wanted (0 or a negative value included) ends the input for
 * good: the callback is not called again for that engine. Returning more than wanted is a
 * failure of the process call. The frames wanted vary from call to call and are not the output
 * chunk length. The callback runs synchronously on the thread that called veltra_process, only
 * during that call, and must not call into the library for the same engine.
 */
typedef int32_t (*veltra_AudioCallback)(float* frames, int32_t framesWanted);

/* An input sample that is NaN or infinite is read as 0, a finite one beyond +-VELTRA_INPUT_BOUND as that bound; others exactly. */
#define VELTRA_INPUT_BOUND 4294967296.0f /* 2^32 */

/*
 * Creates an engine for one stream and returns its handle (1, 2, 3 ... in creation order, never
 * reused), or 0 on failure. Settings out of range, or NaN, give 0 without a report:
 *   sampleRate            32000 to 192000 Hz
 *   channels              1 to 8
 *   ratio                 0.25 to 4.0 (output length / input length)
 *   quality               1 (fastest) to 5 (best)
 *   transientSensitivity  0 to 1
 * Any thread.
 */
VELTRA_API int64_t veltra_createEngine(veltra_ThreadContext* thread, float sampleRate, int32_t channels, double ratio,
                                       int32_t quality, float transientSensitivity) VELTRA_NOEXCEPT;

/*
 * Destroys the engine: 1 if it was registered and is now removed, 0 otherwise (also for a
 * handle destroyed before). Any thread, but not while a call on the engine runs elsewhere.
 */
VELTRA_API int32_t veltra_destroyEngine(veltra_ThreadContext* thread, int64_t handle) VELTRA_NOEXCEPT;

/*
 * The most frames one veltra_process call writes (the engine's chunk length), or -1 for a handle
 * that is not registered. The output buffer of veltra_process needs room for this many frames
 * times the channel count floats. The thread that uses the engine.
 */
VELTRA_API int32_t veltra_getOutputChunkLength(veltra_ThreadContext* thread, int64_t handle) VELTRA_NOEXCEPT;

/*
 * Primes the engine for real-time use by running it on silence (the callback is not involved and
 * the output is discarded). Pass the engine's own ratio. Returns the number of output frames by
 * which the engine then lags behind an ideal stretcher, or -1.0 for a handle that is not
 * registered, a ratio outside 0.25 to 4.0, or a failure. The lag can be negative (the engine
 * ahead); a lag of exactly -1 frame is returned as the nearest double above it,
 * -0.99999999999999989 (nextafter(-1.0, 0.0)), so that exactly -1.0 always means a failure.
 * The thread that uses the engine.
 */
VELTRA_API double veltra_prepareRealtime(veltra_ThreadContext* thread, int64_t handle, double ratio) VELTRA_NOEXCEPT;

/*
 * Produces the next chunk: writes n interleaved frames (n times channels floats) to output and
 * returns n >= 1. output needs room for veltra_getOutputChunkLength() times channels floats;
 * nothing past n times channels is written. Returns -1 for a handle that is not registered (the
 * callback is then not called), for a null callback or output, for a failure, and at the end of
 * the stream, once the input has ended and the engine has drained.
 * After the end, every later call returns -1 without calling the callback. After a failure
 * (reported on standard error) the engine stays registered in whatever state the failure left
 * it, and later calls may produce frames again. The value does not tell the two apart; only
 * whether the callback has ended the input (returned fewer frames than wanted) does: a -1
 * before that is a failure (or a handle that is not registered), a -1 after it is the end, or
 * a failure while the engine drains, which only standard error shows. The thread that uses the
 * engine.
 */
VELTRA_API int32_t veltra_process(veltra_ThreadContext* thread, int64_t handle, veltra_AudioCallback callback,
                                  float* output) VELTRA_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif /* VELTRA_H */
