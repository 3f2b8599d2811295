#ifndef XMKIT_XMKIT_H
#define XMKIT_XMKIT_H
/* xmkit: a FastTracker 2 module (XM) loader, replayer and mixer that renders into the caller's
   buffers. C API, version 1; C and C++ programs alike.

   A handle (xmkit) holds one loaded module and its play position. Make one with xmkit_new, load
   a module from a path or from memory, then render it block by block until it ends.

   Threads: every handle is independent. Several handles may be used at the same time, each from
   its own thread; the calls on one handle must not overlap (one thread at a time, or the
   caller's lock). xmkit_version, xmkit_version_string and xmkit_error_string may be called from
   any thread at any time. A sync callback runs on the thread that calls xmkit_render_* or
   xmkit_seek_*, inside that call, and must not call the same handle.

   Errors: calls return XMKIT_OK (0) or an error code; the handle keeps the code and a message in
   words (xmkit_last_error, xmkit_error_message) until its next failing call. The library writes
   nothing to standard output or standard error: what it has to say is in those strings. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the library exports (the C API alone). */
#if defined(__GNUC__)
#define XMKIT_API __attribute__((visibility("default")))
#else
#define XMKIT_API
#endif

#define XMKIT_API_VERSION 1
#define XMKIT_VERSION_MAJOR 1
#define XMKIT_VERSION_MINOR 0
#define XMKIT_VERSION_PATCH 0
/* major << 16 | minor << 8 | patch, as xmkit_version() returns it for the library linked. */
#define XMKIT_VERSION ((XMKIT_VERSION_MAJOR << 16) | (XMKIT_VERSION_MINOR << 8) | XMKIT_VERSION_PATCH)

XMKIT_API uint32_t xmkit_version(void);
XMKIT_API const char* xmkit_version_string(void); /* "1.0.0" */

typedef enum xmkit_error {
  XMKIT_OK = 0,
  XMKIT_ERROR_ARGUMENT = 1, /* a null handle or pointer, a value out of its range */
  XMKIT_ERROR_FILE = 2,     /* the file cannot be read: missing, not a regular file, too large */
  XMKIT_ERROR_FORMAT = 3,   /* not an XM module, or one cut short before its sample data */
  XMKIT_ERROR_MEMORY = 4,   /* out of memory */
  XMKIT_ERROR_NO_MODULE = 5, /* nothing loaded yet */
  XMKIT_ERROR_ENDED = 6,    /* rendering after the end of the song */
  XMKIT_ERROR_RANGE = 7,    /* a seek past the end of the song, or to an order or row it lacks */
  XMKIT_ERROR_DEVICE = 8    /* the sound device (xmkit_play.h) cannot be opened */
} xmkit_error;

/* The code's meaning in a few words ("no such order or row", ...); never null. */
XMKIT_API const char* xmkit_error_string(xmkit_error error);

typedef enum xmkit_interpolation {
  XMKIT_INTERPOLATION_NONE = 0,  /* nearest sample, as a tracker of the time without it */
  XMKIT_INTERPOLATION_LINEAR = 1, /* the default */
  XMKIT_INTERPOLATION_CUBIC = 2
} xmkit_interpolation;

#define XMKIT_MIN_RATE 8000
#define XMKIT_MAX_RATE 384000
#define XMKIT_LOOP_FOREVER (-1)

typedef struct xmkit xmkit;

/* A handle with nothing loaded: 44100 Hz, linear interpolation, the song played once, gain 100 %.
   Null only when out of memory. */
XMKIT_API xmkit* xmkit_new(void);
/* Frees the handle and its module; null is ignored. */
XMKIT_API void xmkit_free(xmkit* handle);

/* Loads a module, replacing the one loaded before (which stays on failure), and starts at its
   beginning. A path is any path (absolute, relative to the current folder, with ".."); only a
   regular file is read. A file that ends inside its sample data or its last instruments (a
   download cut short) loads: the missing part is silence and xmkit_load_warning says what was
   missing. */
XMKIT_API xmkit_error xmkit_load_file(xmkit* handle, const char* path);
XMKIT_API xmkit_error xmkit_load_memory(xmkit* handle, const void* data, size_t size);
/* What a file cut short lacked ("sample 3 of instrument 2 ... from offset N"); "" otherwise. */
XMKIT_API const char* xmkit_load_warning(const xmkit* handle);

/* Settings; each may be changed at any time. A new rate or interpolation goes on from the same
   time in the song. rate: XMKIT_MIN_RATE..XMKIT_MAX_RATE frames a second. */
XMKIT_API xmkit_error xmkit_set_rate(xmkit* handle, uint32_t rate);
XMKIT_API xmkit_error xmkit_set_interpolation(xmkit* handle, xmkit_interpolation interpolation);
/* How many more times the song is played after the first once it comes round to a row it has
   played (its end, or a jump back): 0 (the default) plays it once, XMKIT_LOOP_FOREVER never
   ends. */
XMKIT_API xmkit_error xmkit_set_loops(xmkit* handle, int loops);
/* The output level in percent (100: as the module says), 0..10000. */
XMKIT_API xmkit_error xmkit_set_gain(xmkit* handle, uint32_t percent);

/* Renders up to `frames` stereo frames, interleaved left, right, into `out` (2 * frames values)
   and returns how many it rendered: fewer than asked only where the song ended (xmkit_ended is
   then true); 0 with XMKIT_ERROR_ENDED when it had already ended, 0 with another error for a
   null handle or buffer or nothing loaded. Float samples are clipped to [-1, 1], 16-bit ones
   to -32768..32767. */
XMKIT_API size_t xmkit_render_int16(xmkit* handle, int16_t* out, size_t frames);
XMKIT_API size_t xmkit_render_float(xmkit* handle, float* out, size_t frames);
/* 1 once the song has ended (after its loops), 0 otherwise (and for a null handle). */
XMKIT_API int xmkit_ended(const xmkit* handle);

/* Goes to a time or an order position and row. The kit plays its way there without a sound
   (the same sound from there on as a render from the start), so notes that sound at that point
   go on. A time past the song's end (with its loops) or an order or row the song lacks is
   XMKIT_ERROR_RANGE and changes nothing. No sync callback runs for what is passed over. */
XMKIT_API xmkit_error xmkit_seek_time(xmkit* handle, double seconds);
XMKIT_API xmkit_error xmkit_seek_order(xmkit* handle, uint32_t order, uint32_t row);

typedef struct xmkit_position {
  uint32_t order;   /* order position of the row playing */
  uint32_t row;
  uint32_t pattern; /* the pattern at that order position */
  uint32_t loops;   /* how often the song has come round */
  uint64_t frame;   /* frames rendered from the start of the song (a seek counts what it passed) */
  double seconds;   /* frame / rate */
} xmkit_position;
XMKIT_API xmkit_error xmkit_get_position(const xmkit* handle, xmkit_position* position);

typedef struct xmkit_info {
  const char* title;   /* the module's name; valid until the next load or xmkit_free */
  const char* tracker; /* the program that wrote it, as the file says */
  uint32_t channels;
  uint32_t instruments;
  uint32_t patterns;
  uint32_t orders;     /* song length in order positions */
  double seconds;      /* one play through the song, until it comes round (at most an hour) */
} xmkit_info;
XMKIT_API xmkit_error xmkit_get_info(const xmkit* handle, xmkit_info* info);

/* Called for each sync command (effect Wxx) at the start of the row it is on, before that row's
   frames are rendered: `value` xx, the order position, row and channel, and `frame`, the song's
   frame at which the row starts (xmkit_position.frame). Null removes it. */
typedef void (*xmkit_sync_callback)(void* user, uint32_t value, uint32_t order, uint32_t row, uint32_t channel,
                                    uint64_t frame);
XMKIT_API xmkit_error xmkit_set_sync_callback(xmkit* handle, xmkit_sync_callback callback, void* user);

/* The last failing call's code and message ("" and XMKIT_OK before any failure); for a null
   handle XMKIT_ERROR_ARGUMENT and a message saying so. */
XMKIT_API xmkit_error xmkit_last_error(const xmkit* handle);
XMKIT_API const char* xmkit_error_message(const xmkit* handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* XMKIT_XMKIT_H */
