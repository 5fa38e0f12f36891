/* The JPEG encoder's C frames: libjpeg's error jump starts and ends here,
   never crossing C++ code (see jpeg_shim.h for the decoder's). */
#ifndef CV_IMAGING_JPEG_ENCODE_SHIM_H
#define CV_IMAGING_JPEG_ENCODE_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes rows of RGBA (the alpha bytes ignored) at `quality` (1 to 100).
   On success returns 0 and *out holds *size bytes to be released with free();
   otherwise returns -1 and *out is NULL. */
int cv_jpeg_encode_rgbx(const uint8_t* rgba, uint32_t width, uint32_t height, int quality, uint8_t** out, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
