// Feeds arbitrary bytes to the readers of a Secret Service's answers: as the
// serialised GetSecrets answer (GLib checks the form of untrusted data), and
// split into an IV and a sealed value. Nothing the service sends may crash the
// reader; a secret it gives back is always valid text.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cv/platform/linux/secret_service_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cv::platform::linux_desktop;
  static const SessionKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const SecretSession session{"/org/freedesktop/secrets/session/1", key};
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* answer = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(a{o(oayays)})"), bytes, FALSE));
  g_bytes_unref(bytes);
  if (auto secret = session.secret_of(answer, "/org/freedesktop/secrets/collection/login/1"); secret && *secret) {
    if (!g_utf8_validate((*secret)->data(), static_cast<gssize>((*secret)->size()), nullptr)) std::abort();
  }
  g_variant_unref(answer);

  const std::span<const std::uint8_t> all(data, size);
  const std::size_t cut = size < 16 ? size : 16;
  (void)open_secret(key, all.first(cut), all.subspan(cut));
  (void)open_secret(std::nullopt, {}, all);
  return 0;
}
