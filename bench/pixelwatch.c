// Watches the virtual display's framebuffer (the file that Xvfb keeps mapped
// with -fbdir) for a pixel of one colour, so that the start-up benchmarks can
// time the first pixel on the screen, not only the page's own ping. It maps
// the file once and scans it in place: nothing is copied, so a poll costs a
// fraction of a millisecond and the contenders keep their cores.
//
//   pixelwatch <file> <offset> <width> <height> <bytes per line> <row step> <interval µs>
//
// The layout comes from the caller, which has read the file's XWD header;
// pixels are 32 bits, compared in the host's order as `(pixel & mask) ==
// value`. Only every <row step>-th row is read: what is watched for is larger
// than that. Commands on standard input, one a line, answered one a line
// (times on CLOCK_MONOTONIC, the clock of Node's process.hrtime):
//   watch <value> <mask> <timeout ms>
//     -> found <at ns> <slack ns> <x> <y> <polls> <cpu ns>
//     -> early <x> <y>                the colour is there on the first poll
//     -> timeout <polls> <cpu ns>
//   gone <value> <mask> <timeout ms>
//     -> gone <polls>                 no pixel of the colour is left
//     -> timeout <polls> <cpu ns>
//   now
//     -> now <ns>
//   stop                              (no answer)
// A line (or the end of input) that arrives while it polls ends the poll with
// "stopped"; the end of input ends the program.
// `at` is the middle of the span in which the pixel appeared: from the start
// of the last poll that did not see it to the end of the first that did;
// `slack` is half that span.
#define _GNU_SOURCE
#include <fcntl.h>
#include <inttypes.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const unsigned char* screen;
static size_t width, height, bytes_per_line, row_step;
static struct timespec interval;

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int64_t cpu_ns(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return ((int64_t)u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000 +
         ((int64_t)u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000;
}

// Whether a row holds the colour, without a branch per pixel, so that the
// compiler can test several pixels at once.
static int row_holds(const unsigned char* row, uint32_t value, uint32_t mask) {
  unsigned hit = 0;
  for (size_t x = 0; x < width; x++) {
    uint32_t pixel;
    memcpy(&pixel, row + x * 4, 4);
    hit |= (pixel & mask) == value;
  }
  return hit != 0;
}

// True, with the place, when a scanned row holds the colour.
static int scan(uint32_t value, uint32_t mask, size_t* at_x, size_t* at_y) {
  for (size_t y = 0; y < height; y += row_step) {
    const unsigned char* row = screen + y * bytes_per_line;
    if (!row_holds(row, value, mask)) continue;
    for (size_t x = 0; x < width; x++) {
      uint32_t pixel;
      memcpy(&pixel, row + x * 4, 4);
      if ((pixel & mask) == value) {
        *at_x = x;
        *at_y = y;
        return 1;
      }
    }
  }
  return 0;
}

// Sleeps one interval unless input arrives: 1 when the caller should stop.
static int pause_or_input(void) {
  struct pollfd in = {.fd = STDIN_FILENO, .events = POLLIN};
  int n = ppoll(&in, 1, &interval, NULL);
  return n > 0;
}

static void watch(uint32_t value, uint32_t mask, int64_t timeout_ms, int until_gone) {
  const int64_t cpu0 = cpu_ns();
  const int64_t deadline = now_ns() + timeout_ms * 1000000;
  int64_t last_miss_start = now_ns();
  long polls = 0;
  for (;;) {
    const int64_t start = now_ns();
    size_t x = 0, y = 0;
    const int seen = scan(value, mask, &x, &y);
    const int64_t end = now_ns();
    polls++;
    if (until_gone && !seen) {
      printf("gone %ld\n", polls);
      return;
    }
    if (!until_gone && seen) {
      if (polls == 1) {
        printf("early %zu %zu\n", x, y);
      } else {
        printf("found %" PRId64 " %" PRId64 " %zu %zu %ld %" PRId64 "\n", (last_miss_start + end) / 2,
               (end - last_miss_start) / 2, x, y, polls, cpu_ns() - cpu0);
      }
      return;
    }
    last_miss_start = start;
    if (end >= deadline) {
      printf("timeout %ld %" PRId64 "\n", polls, cpu_ns() - cpu0);
      return;
    }
    if (pause_or_input()) {
      printf("stopped\n");
      return;
    }
  }
}

static size_t arg(const char* text) {
  char* end;
  unsigned long long v = strtoull(text, &end, 10);
  if (*text == '\0' || *end != '\0') {
    fprintf(stderr, "pixelwatch: not a number: %s\n", text);
    exit(2);
  }
  return (size_t)v;
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: pixelwatch <file> <offset> <width> <height> <bytes per line> <row step> <interval µs>\n");
    return 2;
  }
  const size_t offset = arg(argv[2]);
  width = arg(argv[3]);
  height = arg(argv[4]);
  bytes_per_line = arg(argv[5]);
  row_step = arg(argv[6]);
  const size_t interval_us = arg(argv[7]);
  interval.tv_sec = (time_t)(interval_us / 1000000);
  interval.tv_nsec = (long)(interval_us % 1000000) * 1000;
  if (row_step == 0 || width * 4 > bytes_per_line) {
    fprintf(stderr, "pixelwatch: bad layout\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror("pixelwatch: open");
    return 1;
  }
  const size_t needed = offset + height * bytes_per_line;
  if ((size_t)st.st_size < needed) {
    fprintf(stderr, "pixelwatch: %s holds %lld bytes, the layout needs %zu\n", argv[1], (long long)st.st_size, needed);
    return 1;
  }
  const unsigned char* map = mmap(NULL, needed, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    perror("pixelwatch: mmap");
    return 1;
  }
  close(fd);
  screen = map + offset;
  setvbuf(stdout, NULL, _IOLBF, 0);

  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    char verb[16];
    unsigned long value, mask;
    long long timeout_ms;
    if (sscanf(line, "%15s", verb) != 1) continue;
    if (strcmp(verb, "stop") == 0) {
      // the poll it meant to end has already ended
    } else if (strcmp(verb, "now") == 0) {
      printf("now %" PRId64 "\n", now_ns());
    } else if (sscanf(line, "%15s %lu %lu %lld", verb, &value, &mask, &timeout_ms) == 4 &&
               (strcmp(verb, "watch") == 0 || strcmp(verb, "gone") == 0)) {
      watch((uint32_t)value, (uint32_t)mask, timeout_ms, strcmp(verb, "gone") == 0);
    } else {
      printf("error unknown command\n");
    }
  }
  return 0;
}
