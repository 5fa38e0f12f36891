// Laying a picture with transparency onto a white ground.
#pragma once

#include "cv/imaging/image.hpp"

namespace cv::imaging {

// Every pixel made opaque: each colour channel c with alpha a becomes
// (c × a + (255 − a) × 255) / 255, the division truncated, so an opaque pixel
// keeps its colour and a fully transparent one turns white.
Image flatten_on_white(const Image& image);

}  // namespace cv::imaging
