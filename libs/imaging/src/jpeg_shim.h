/* libjpeg reports a fatal error by a jump that must land in a frame that
   called setjmp. These C functions are those frames: every jump starts and
   ends in C, never crossing C++ code, and each call returns a status. */
#ifndef CV_IMAGING_JPEG_SHIM_H
#define CV_IMAGING_JPEG_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum cv_jpeg_status { CV_JPEG_OK = 0, CV_JPEG_TRUNCATED, CV_JPEG_MALFORMED, CV_JPEG_UNSUPPORTED, CV_JPEG_NO_MEMORY };

typedef struct cv_jpeg cv_jpeg;

/* Reads the headers up to the first scan; *width and *height are the
   picture's size. On success *out is a handle for cv_jpeg_read and
   cv_jpeg_close. */
enum cv_jpeg_status cv_jpeg_open(const uint8_t* data, size_t size, cv_jpeg** out, uint32_t* width, uint32_t* height);
/* Has the decoder scale by 1/denominator (1, 2, 4 or 8) in its inverse DCT,
   far cheaper than decoding at full size; *width and *height become the
   output size. */
enum cv_jpeg_status cv_jpeg_scale(cv_jpeg* jpeg, unsigned denominator, uint32_t* width, uint32_t* height);
/* Decodes into rows of straight RGBA, `stride` bytes apart. */
enum cv_jpeg_status cv_jpeg_read(cv_jpeg* jpeg, uint8_t* rgba, size_t stride);
void cv_jpeg_close(cv_jpeg* jpeg);

#ifdef __cplusplus
}
#endif

#endif
