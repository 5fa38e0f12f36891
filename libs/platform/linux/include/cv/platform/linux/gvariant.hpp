// An owned GVariant: the D-Bus clients below keep every value they are handed or build in one,
// so no early return leaks it.
#pragma once

#include <glib.h>

#include <memory>

namespace cv::platform::linux_desktop {

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace cv::platform::linux_desktop
