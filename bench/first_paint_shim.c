// Marks a program's first paint on an X server: preloaded into the program
// (LD_PRELOAD), it writes the CLOCK_MONOTONIC time of the first image that
// the program puts onto a drawable (xcb_put_image, xcb_shm_put_image or
// xcb_copy_area, whichever Qt's backing store flushes with) to the file
// that CORVANE_FIRST_PAINT names, with the call's name: "<ns> <call>".
// bench/startup_bench.py times every program alike with it, from its
// spawning to that mark. Nothing of the program is changed.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    unsigned int sequence;
} cookie_t;

static void mark(const char* call) {
    static int marked;
    if (__atomic_exchange_n(&marked, 1, __ATOMIC_SEQ_CST)) {
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* path = getenv("CORVANE_FIRST_PAINT");
    if (path == NULL) {
        return;
    }
    char line[96];
    const int n = snprintf(line, sizeof line, "%lld %s\n",
                           (long long)now.tv_sec * 1000000000LL + now.tv_nsec, call);
    // Written whole to a name of its own, then renamed: a reader never
    // sees half a line.
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.part", path);
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    if (write(fd, line, (size_t)n) == n) {
        rename(tmp, path);
    }
    close(fd);
}

// The real function. Qt loads libxcb with its platform plugin, out of the
// global scope, where RTLD_NEXT does not look: then it is taken from the
// library that is already loaded.
static void* real(const char* name, const char* library) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        f = handle != NULL ? dlsym(handle, name) : NULL;
    }
    if (f == NULL) {
        abort(); // no way on without the call the program made
    }
    return f;
}

#define NEXT(name, library) ((name##_fn)real(#name, library))

typedef cookie_t (*xcb_put_image_fn)(void*, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t,
                                     int16_t, int16_t, uint8_t, uint8_t, uint32_t, const uint8_t*);
cookie_t xcb_put_image(void* c, uint8_t format, uint32_t drawable, uint32_t gc, uint16_t width,
                       uint16_t height, int16_t x, int16_t y, uint8_t pad, uint8_t depth,
                       uint32_t length, const uint8_t* data) {
    mark("xcb_put_image");
    return NEXT(xcb_put_image, "libxcb.so.1")(c, format, drawable, gc, width, height, x, y, pad,
                                              depth, length, data);
}

typedef cookie_t (*xcb_shm_put_image_fn)(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t,
                                         uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                                         uint8_t, uint8_t, uint32_t, uint32_t);
cookie_t xcb_shm_put_image(void* c, uint32_t drawable, uint32_t gc, uint16_t total_width,
                           uint16_t total_height, uint16_t src_x, uint16_t src_y,
                           uint16_t src_width, uint16_t src_height, int16_t dst_x, int16_t dst_y,
                           uint8_t depth, uint8_t format, uint8_t send_event, uint32_t shmseg,
                           uint32_t offset) {
    mark("xcb_shm_put_image");
    return NEXT(xcb_shm_put_image, "libxcb-shm.so.0")(
            c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x,
            dst_y, depth, format, send_event, shmseg, offset);
}

typedef cookie_t (*xcb_copy_area_fn)(void*, uint32_t, uint32_t, uint32_t, int16_t, int16_t, int16_t,
                                     int16_t, uint16_t, uint16_t);
cookie_t xcb_copy_area(void* c, uint32_t src, uint32_t dst, uint32_t gc, int16_t src_x,
                       int16_t src_y, int16_t dst_x, int16_t dst_y, uint16_t width,
                       uint16_t height) {
    mark("xcb_copy_area");
    return NEXT(xcb_copy_area, "libxcb.so.1")(c, src, dst, gc, src_x, src_y, dst_x, dst_y, width,
                                              height);
}
