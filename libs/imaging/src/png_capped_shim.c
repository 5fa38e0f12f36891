/*
 * Writes a PNG into a growing memory buffer and gives up once it would exceed a byte limit. libpng
 * passes its output to on_write, which appends to the sink or raises an error that on_error turns
 * into a jump to cv_png_write_capped. There the over_cap flag, set before the jump, tells a passed
 * limit from other failures, as the message text is dropped. On success the buffer passes to the
 * caller; on failure it is freed here.
 */
#include "png_capped_shim.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

/* zlib's level 3 takes about a sixth of the time of its default level 6 on
   a photograph, for files a little larger. */
enum { compression_level = 3 };

struct sink {
  uint8_t* data;
  size_t size;
  size_t capacity;
  size_t cap;
  int over_cap;
};

static void on_write(png_structp png, png_bytep data, png_size_t length) {
  struct sink* s = (struct sink*)png_get_io_ptr(png);
  /* Subtracting avoids the wrap that s->size + length could have. With cap 100 and size 90, 10
     more bytes are taken and 11 are refused, so output of exactly cap bytes fits. */
  if (length > s->cap - s->size) { /* s->size never passes s->cap */
    s->over_cap = 1;
    png_error(png, "over the size cap");
  }
  if (s->size + length > s->capacity) {
    /* Doubling keeps reallocations few: a first write of 70000 bytes gets 131072. */
    size_t capacity = s->capacity ? s->capacity : 65536;
    while (capacity < s->size + length) capacity *= 2;
    /* Kept apart from s->data because a failed realloc leaves the old block alive, and the code
       after the jump still has to free it. */
    uint8_t* grown = realloc(s->data, capacity);
    if (grown == NULL) png_error(png, "out of memory");
    s->data = grown;
    s->capacity = capacity;
  }
  memcpy(s->data + s->size, data, length);
  s->size += length;
}

static void on_flush(png_structp png) { (void)png; }

/* Errors end in the jump back to cv_png_write_capped, unprinted. */
static void on_error(png_structp png, png_const_charp message) {
  (void)message;
  png_longjmp(png, 1);
}

static void on_warning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

enum cv_png_write_status cv_png_write_capped(const uint8_t* pixels, uint32_t width, uint32_t height, int channels,
                                             size_t cap, uint8_t** out, size_t* size) {
  *out = NULL;
  *size = 0;
  /* volatile: read after the jump back into this frame. */
  struct sink* volatile s = calloc(1, sizeof(struct sink));
  if (s == NULL) return CV_PNG_FAILED;
  s->cap = cap;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, on_error, on_warning);
  png_infop info = png == NULL ? NULL : png_create_info_struct(png);
  if (info == NULL) {
    /* Accepts a null png too, so one branch covers both failed creations. */
    png_destroy_write_struct(&png, NULL);
    free(s);
    return CV_PNG_FAILED;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    const enum cv_png_write_status status = s->over_cap ? CV_PNG_OVER_CAP : CV_PNG_FAILED;
    png_destroy_write_struct(&png, &info);
    free(s->data);
    free(s);
    return status;
  }
  png_set_write_fn(png, s, on_write, on_flush);
  png_set_compression_level(png, compression_level);
  png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + (size_t)y * width * (size_t)channels);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  *out = s->data;
  *size = s->size;
  free(s);
  return CV_PNG_WRITTEN;
}
