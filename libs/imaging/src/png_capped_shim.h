/* PNG writing through libpng's full interface, whose error jump starts and
   ends in these C frames, never crossing C++ code. */
#ifndef CV_IMAGING_PNG_CAPPED_SHIM_H
#define CV_IMAGING_PNG_CAPPED_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum cv_png_write_status { CV_PNG_WRITTEN = 0, CV_PNG_OVER_CAP, CV_PNG_FAILED };

/* Writes rows of 8-bit RGB (channels 3) or RGBA (channels 4) at zlib level 3, stopping as soon as the output passes
   `cap` bytes. When written, *out holds *size bytes to be released with free(). */
enum cv_png_write_status cv_png_write_capped(const uint8_t* pixels, uint32_t width, uint32_t height, int channels,
                                             size_t cap, uint8_t** out, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
