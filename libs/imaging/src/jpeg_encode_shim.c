/*
 * Compresses a picture of four bytes a pixel to an in-memory JPEG through libjpeg, one row at a
 * time. The handlers and the setjmp must be in place before the first libjpeg call that can fail,
 * since on_error jumps back to that setjmp in cv_jpeg_encode_rgbx. The encoder struct carries the
 * jump buffer to the handler through client_data.
 */
#include "jpeg_encode_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

struct encoder {
  struct jpeg_compress_struct info;
  struct jpeg_error_mgr error;
  jmp_buf jump;
};

/* libjpeg requires that error_exit does not return; its default handler would end the process. */
static void on_error(j_common_ptr info) {
  struct encoder* e = (struct encoder*)info->client_data;
  longjmp(e->jump, 1);
}

static void on_message(j_common_ptr info, int level) {
  (void)info;
  (void)level;
}

int cv_jpeg_encode_rgbx(const uint8_t* rgba, uint32_t width, uint32_t height, int quality, uint8_t** out,
                        size_t* size) {
  struct encoder* e = calloc(1, sizeof *e);
  /* volatile: read after the jump back into this frame. */
  unsigned char* volatile buffer = NULL;
  volatile unsigned long length = 0;
  *out = NULL;
  *size = 0;
  if (e == NULL) return -1;
  e->info.err = jpeg_std_error(&e->error);
  e->error.error_exit = on_error;
  e->error.emit_message = on_message;
  e->info.client_data = e;
  if (setjmp(e->jump) != 0) {
    jpeg_destroy_compress(&e->info);
    free(buffer);
    free(e);
    return -1;
  }
  jpeg_create_compress(&e->info);
  jpeg_mem_dest(&e->info, (unsigned char**)&buffer, (unsigned long*)&length);
  e->info.image_width = width;
  e->info.image_height = height;
  e->info.input_components = 4;
  e->info.in_color_space = JCS_EXT_RGBX;
  /* Derives its settings from in_color_space, so it must follow the input fields, and it resets
     the quality, so jpeg_set_quality must come after it. */
  jpeg_set_defaults(&e->info);
  jpeg_set_quality(&e->info, quality, TRUE);
  jpeg_start_compress(&e->info, TRUE);
  while (e->info.next_scanline < e->info.image_height) {
    JSAMPROW row = (JSAMPROW)(rgba + (size_t)e->info.next_scanline * width * 4);
    jpeg_write_scanlines(&e->info, &row, 1);
  }
  jpeg_finish_compress(&e->info);
  jpeg_destroy_compress(&e->info);
  free(e);
  *out = buffer;
  *size = length;
  return 0;
}
