/* The plain C loop the frame benchmarks compare the suite with: the same work on a FITS frame of BITPIX 16 with
 * BZERO and BSCALE 1 (header of one block) in the simplest form, malloc'd buffers and straight loops.
 *
 *   telk-c-floor read FILE NAXIS1 NAXIS2 REPS    pread the data unit, float = big-endian int16 + BZERO
 *   telk-c-floor open FILE NAXIS1 NAXIS2 REPS    the same, then the grey stretch over the middle row and column's
 *                                               extremes into 8-bit bytes (bottom-up rows) and the bytes through
 *                                               a 256-entry palette into a 32-bit picture
 *   telk-c-floor first-read FILE NAXIS1 NAXIS2   one read in this fresh process (buffers allocated here)
 *   telk-c-floor first-open FILE NAXIS1 NAXIS2   one open in this fresh process
 *   telk-c-floor copy MB REPS THREADS            a STREAM-like copy of MB megabytes between two buffers, the
 *                                               buffers split among THREADS threads (memory bandwidth)
 *   telk-c-floor cached-read THREADS FILE...     every file read whole with pread (from the page cache when
 *                                               warm), the files shared out among THREADS threads
 * Milliseconds per repetition go to standard output, one line each. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void read_frame(const char* path, unsigned char* raw, float* pixels, size_t n, double bzero) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) exit(2);
  size_t done = 0;
  while (done < 2 * n) {
    ssize_t got = pread(fd, raw + done, 2 * n - done, 2880 + (off_t)done);
    if (got <= 0) exit(2);
    done += (size_t)got;
  }
  close(fd);
  const int32_t zero = (int32_t)bzero;
  for (size_t k = 0; k < n; ++k) pixels[k] = (float)((int16_t)(raw[2 * k] << 8 | raw[2 * k + 1]) + zero);
}

static void render(const float* pixels, int w, int h, unsigned char* bits, uint32_t* picture) {
  float lo = pixels[(size_t)(h / 2) * w], hi = lo;
  for (int c = 0; c < w; ++c) {
    float v = pixels[(size_t)(h / 2 - 1) * w + c];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  for (int r = 0; r < h; ++r) {
    float v = pixels[(size_t)r * w + w / 2 - 1];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const double step = ((double)hi - lo) / 256.0;
  for (int r = 0; r < h; ++r) {
    const float* row = pixels + (size_t)r * w;
    unsigned char* out = bits + (size_t)(h - 1 - r) * w;
    for (int c = 0; c < w; ++c) {
      double x = (row[c] - lo) / step;
      if (!(x >= 0.0)) x = 0.0;
      if (x > 255.0) x = 255.0;
      out[c] = (unsigned char)x;
    }
  }
  uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u | (uint32_t)i << 16 | (uint32_t)i << 8 | (uint32_t)i;
  for (int r = 0; r < h; ++r) {
    const unsigned char* src = bits + (size_t)(h - 1 - r) * w;
    uint32_t* dst = picture + (size_t)r * w;
    for (int c = 0; c < w; ++c) dst[c] = palette[src[c]];
  }
}

/* The memory floor: a copy of one part of a buffer by one thread, or the reading of every THREADS-th file. */
struct Part {
  char* to;
  const char* from;
  size_t bytes;
  char** files;
  int file_count, first, step;
};

static void* copy_part(void* arg) {
  struct Part* p = arg;
  memcpy(p->to, p->from, p->bytes);
  return NULL;
}

static void* read_files(void* arg) {
  struct Part* p = arg;
  enum { kChunk = 1 << 22 };
  char* buffer = malloc(kChunk);
  if (!buffer) exit(2);
  for (int i = p->first; i < p->file_count; i += p->step) {
    int fd = open(p->files[i], O_RDONLY);
    if (fd < 0) exit(2);
    off_t at = 0;
    ssize_t got;
    while ((got = pread(fd, buffer, kChunk, at)) > 0) at += got;
    close(fd);
  }
  free(buffer);
  return NULL;
}

static int run_parts(int threads, struct Part* parts, void* (*work)(void*)) {
  pthread_t ids[256];
  if (threads < 1 || threads > 256) return 2;
  for (int t = 1; t < threads; ++t)
    if (pthread_create(&ids[t], NULL, work, &parts[t]) != 0) exit(2);
  work(&parts[0]);
  for (int t = 1; t < threads; ++t) pthread_join(ids[t], NULL);
  return 0;
}

static int floor_modes(int argc, char** argv) {
  struct Part parts[256];
  memset(parts, 0, sizeof parts);
  if (strcmp(argv[1], "copy") == 0 && argc == 5) {
    const size_t bytes = (size_t)atol(argv[2]) << 20;
    const int reps = atoi(argv[3]), threads = atoi(argv[4]);
    char* a = malloc(bytes);
    char* b = malloc(bytes);
    if (!a || !b || threads < 1 || threads > 256) return 2;
    memset(a, 1, bytes);
    memset(b, 2, bytes);
    const size_t share = bytes / (size_t)threads;
    for (int t = 0; t < threads; ++t) {
      parts[t].to = b + (size_t)t * share;
      parts[t].from = a + (size_t)t * share;
      parts[t].bytes = t == threads - 1 ? bytes - (size_t)t * share : share;
    }
    for (int r = 0; r < reps; ++r) {
      const double start = now_ms();
      run_parts(threads, parts, copy_part);
      printf("%.3f\n", now_ms() - start);
    }
    return 0;
  }
  if (strcmp(argv[1], "cached-read") == 0 && argc >= 4) {
    const int threads = atoi(argv[2]);
    if (threads < 1 || threads > 256) return 2;
    for (int t = 0; t < threads; ++t) {
      parts[t].files = argv + 3;
      parts[t].file_count = argc - 3;
      parts[t].first = t;
      parts[t].step = threads;
    }
    const double start = now_ms();
    run_parts(threads, parts, read_files);
    printf("%.3f\n", now_ms() - start);
    return 0;
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc >= 4) {
    const int floor = floor_modes(argc, argv);
    if (floor >= 0) return floor;
  }
  if (argc < 5) {
    fprintf(stderr, "usage: telk-c-floor read|open|first-read|first-open FILE NAXIS1 NAXIS2 [REPS]\n");
    return 2;
  }
  const char* mode = argv[1];
  const char* path = argv[2];
  const int w = atoi(argv[3]), h = atoi(argv[4]);
  const int reps = argc > 5 ? atoi(argv[5]) : 1;
  const size_t n = (size_t)w * h;
  const int first = strcmp(mode, "first-open") == 0 || strcmp(mode, "first-read") == 0;
  const int open_frame = strcmp(mode, "first-open") == 0 || strcmp(mode, "open") == 0;
  double start = now_ms();
  unsigned char* raw = malloc(2 * n);
  float* pixels = malloc(4 * n);
  unsigned char* bits = open_frame ? malloc(n) : NULL;
  uint32_t* picture = open_frame ? malloc(4 * n) : NULL;
  if (!raw || !pixels || (open_frame && (!bits || !picture))) return 2;
  /* A warm loop starts with its buffers touched once, as the suite's reader and view keep theirs. */
  if (!first) {
    read_frame(path, raw, pixels, n, 32768.0);
    if (open_frame) render(pixels, w, h, bits, picture);
  }
  for (int r = 0; r < reps; ++r) {
    if (!first) start = now_ms();
    read_frame(path, raw, pixels, n, 32768.0);
    if (open_frame) render(pixels, w, h, bits, picture);
    printf("%.3f\n", now_ms() - start);
  }
  /* Keep the results alive. */
  volatile uint32_t sink = open_frame ? picture[n / 2] : (uint32_t)pixels[n / 2];
  (void)sink;
  return 0;
}
