/*
 * Decodes a JPEG from memory to RGBA in steps: open reads the header, scale optionally picks a
 * smaller output, read decodes the rows, and close frees the handle. The handle keeps libjpeg's
 * state, its error record and the jump buffer between calls, and failure turns that record into a
 * status. The input bytes must stay in place until reading is done, because libjpeg does not copy
 * them.
 */
#include "jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jerror.h>
#include <jpeglib.h>

struct cv_jpeg {
  struct jpeg_decompress_struct info;
  struct jpeg_error_mgr error;
  jmp_buf jump;
  int ended_early;
};

static void on_error(j_common_ptr info) {
  struct cv_jpeg* jpeg = (struct cv_jpeg*)info->client_data;
  longjmp(jpeg->jump, 1);
}

/* Warnings are not printed; the one that matters, data ending early (which
   libjpeg papers over with grey), is remembered. */
static void on_message(j_common_ptr info, int level) {
  struct cv_jpeg* jpeg = (struct cv_jpeg*)info->client_data;
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpeg->ended_early = 1;
}

static enum cv_jpeg_status failure(const struct cv_jpeg* jpeg) {
  /* Tested first because libjpeg goes on past the early end with a made-up end marker, so a later
     error may be only a consequence of the missing data. */
  if (jpeg->ended_early) return CV_JPEG_TRUNCATED;
  switch (jpeg->error.msg_code) {
    case JERR_OUT_OF_MEMORY: return CV_JPEG_NO_MEMORY;
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL: return CV_JPEG_UNSUPPORTED;
    case JERR_INPUT_EOF:
    case JERR_INPUT_EMPTY: return CV_JPEG_TRUNCATED;
    default: return CV_JPEG_MALFORMED;
  }
}

enum cv_jpeg_status cv_jpeg_open(const uint8_t* data, size_t size, cv_jpeg** out, uint32_t* width, uint32_t* height) {
  struct cv_jpeg* jpeg = calloc(1, sizeof *jpeg);
  if (jpeg == NULL) return CV_JPEG_NO_MEMORY;
  jpeg->info.err = jpeg_std_error(&jpeg->error);
  jpeg->error.error_exit = on_error;
  jpeg->error.emit_message = on_message;
  /* jpeg_create_decompress clears the struct but keeps err and client_data, so both can be set
     before it. */
  jpeg->info.client_data = jpeg;
  if (setjmp(jpeg->jump) != 0) {
    enum cv_jpeg_status status = failure(jpeg);
    cv_jpeg_close(jpeg);
    return status;
  }
  jpeg_create_decompress(&jpeg->info);
  jpeg_mem_src(&jpeg->info, data, (unsigned long)size);
  if (jpeg_read_header(&jpeg->info, TRUE) != JPEG_HEADER_OK) {
    cv_jpeg_close(jpeg);
    return CV_JPEG_TRUNCATED;
  }
  if (jpeg->ended_early) {
    cv_jpeg_close(jpeg);
    return CV_JPEG_TRUNCATED;
  }
  /* Set after the header is read, since jpeg_read_header fills in its own default. */
  jpeg->info.out_color_space = JCS_EXT_RGBA;
  *width = jpeg->info.image_width;
  *height = jpeg->info.image_height;
  *out = jpeg;
  return CV_JPEG_OK;
}

enum cv_jpeg_status cv_jpeg_scale(cv_jpeg* jpeg, unsigned denominator, uint32_t* width, uint32_t* height) {
  /* The jump is armed anew because the frame armed by cv_jpeg_open has returned, and jumping into
     it would be undefined. The handle stays open on failure, so the caller still has to close it. */
  if (setjmp(jpeg->jump) != 0) return failure(jpeg);
  jpeg->info.scale_num = 1;
  jpeg->info.scale_denom = denominator;
  jpeg_calc_output_dimensions(&jpeg->info);
  *width = jpeg->info.output_width;
  *height = jpeg->info.output_height;
  return CV_JPEG_OK;
}

enum cv_jpeg_status cv_jpeg_read(cv_jpeg* jpeg, uint8_t* rgba, size_t stride) {
  if (setjmp(jpeg->jump) != 0) return failure(jpeg);
  jpeg_start_decompress(&jpeg->info);
  if (jpeg->info.output_components != 4) return CV_JPEG_UNSUPPORTED;
  while (jpeg->info.output_scanline < jpeg->info.output_height) {
    JSAMPROW row = rgba + (size_t)jpeg->info.output_scanline * stride;
    jpeg_read_scanlines(&jpeg->info, &row, 1);
    if (jpeg->ended_early) return CV_JPEG_TRUNCATED;
  }
  jpeg_finish_decompress(&jpeg->info);
  /* Finishing reads on to the end marker, so a picture whose rows are all decoded can still turn
     out cut short here. */
  return jpeg->ended_early ? CV_JPEG_TRUNCATED : CV_JPEG_OK;
}

void cv_jpeg_close(cv_jpeg* jpeg) {
  if (jpeg == NULL) return;
  jpeg_destroy_decompress(&jpeg->info);
  free(jpeg);
}
