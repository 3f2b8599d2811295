/* Renders an XM module to a 16-bit stereo WAV file with xmkit.
   cc render_wav.c $(pkg-config --cflags --libs xmkit) -o render_wav
   ./render_wav song.xm song.wav */
#include <stdio.h>
#include <stdlib.h>
#include <xmkit/xmkit.h>

static void put(FILE* f, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((int)(value >> (8 * i)) & 0xFF, f);
}

static void wav_header(FILE* f, uint32_t rate, uint32_t data_bytes) {
  fputs("RIFF", f), put(f, 36 + data_bytes, 4), fputs("WAVEfmt ", f);
  put(f, 16, 4), put(f, 1, 2), put(f, 2, 2), put(f, rate, 4), put(f, rate * 4, 4), put(f, 4, 2), put(f, 16, 2);
  fputs("data", f), put(f, data_bytes, 4);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.xm OUT.wav\n", argv[0]);
    return 2;
  }
  xmkit* song = xmkit_new();
  if (!song || xmkit_load_file(song, argv[1]) != XMKIT_OK) {
    fprintf(stderr, "%s\n", song ? xmkit_error_message(song) : "out of memory");
    return 2;
  }
  if (*xmkit_load_warning(song)) fprintf(stderr, "%s: %s\n", argv[1], xmkit_load_warning(song));
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    return 2;
  }
  wav_header(out, 44100, 0); /* the sizes are known at the end */
  int16_t buffer[2 * 4096];
  uint32_t frames = 0;
  size_t n;
  while ((n = xmkit_render_int16(song, buffer, 4096)) > 0) {
    fwrite(buffer, sizeof buffer[0], 2 * n, out); /* a little-endian machine's samples */
    frames += (uint32_t)n;
  }
  rewind(out);
  wav_header(out, 44100, frames * 4);
  xmkit_free(song);
  return fclose(out) == 0 ? 0 : 1;
}
