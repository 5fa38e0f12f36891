// Feeds arbitrary bytes to the readers of the RemoteDesktop portal's answers, as the serialised
// forms they are handed (GLib checks the form of untrusted data): a request's path, a Response
// with its results read for a session and for a start, and a property. Nothing the portal sends
// may crash a reader; a restore token read is never empty or over its limit.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cv/platform/linux/remote_desktop_portal.hpp"

namespace {

cv::platform::linux_desktop::Variant from(const char* type, const std::uint8_t* data, std::size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
  g_bytes_unref(bytes);
  return cv::platform::linux_desktop::Variant(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cv::platform::linux_desktop;
  (void)read_request_path(from("(o)", data, size).get());
  (void)read_uint_property(from("(v)", data, size).get());
  const auto response = read_response(from("(ua{sv})", data, size).get());
  if (response) {
    (void)read_session_handle(response->results.get());
    if (const auto started = read_start_results(response->results.get()); started && started->restore_token) {
      if (started->restore_token->empty() || started->restore_token->size() > kRestoreTokenLimit) std::abort();
    }
  }
  return 0;
}
