#include "cv/core/ids.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "cv/core/clock.hpp"
#include "cv/core/random.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"

namespace cv::core {

namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

std::string hyphenated(const Bytes16& b) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

constexpr std::string_view kTarget = "cv_core::ids";

// The 74 bits after the timestamp act as a counter within one millisecond
// (seeded at random each new millisecond), so ids issued by this process
// strictly increase.
struct V7State {
  std::mutex mutex;
  std::uint64_t last_ms = 0;
  std::uint16_t rand_a = 0;  // 12 bits
  std::uint64_t rand_b = 0;  // 62 bits
} v7;

constexpr Bytes16 kOidNamespace = {0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
                                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string new_id() {
  std::uint64_t ms;
  std::uint16_t a;
  std::uint64_t b;
  {
    std::lock_guard lock(v7.mutex);
    const auto now = static_cast<std::uint64_t>(now_ms());
    if (now > v7.last_ms) {
      std::uint8_t r[10];
      fill_random(r);
      v7.last_ms = now;
      // The top bit of rand_a starts clear so the counter has room to grow.
      v7.rand_a = static_cast<std::uint16_t>(((r[0] << 8) | r[1]) & 0x7FF);
      v7.rand_b = 0;
      for (int i = 2; i < 10; ++i) v7.rand_b = (v7.rand_b << 8) | r[i];
      v7.rand_b &= (std::uint64_t{1} << 62) - 1;
    } else if (++v7.rand_b >> 62) {
      v7.rand_b = 0;
      if (++v7.rand_a >> 12) {
        // Counter exhausted within this millisecond: borrow the next one.
        ++v7.last_ms;
        v7.rand_a = 0;
      }
    }
    ms = v7.last_ms;
    a = v7.rand_a;
    b = v7.rand_b;
  }
  Bytes16 u{};
  for (int i = 0; i < 6; ++i) u[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  u[6] = static_cast<std::uint8_t>(0x70 | ((a >> 8) & 0x0F));
  u[7] = static_cast<std::uint8_t>(a & 0xFF);
  u[8] = static_cast<std::uint8_t>(0x80 | ((b >> 56) & 0x3F));
  for (int i = 9; i < 16; ++i) u[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (8 * (15 - i)));
  return hyphenated(u);
}

std::string stable_id(std::span<const std::string_view> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, kOidNamespace.data(), kOidNamespace.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) EVP_DigestUpdate(ctx, "\x1f", 1);
    EVP_DigestUpdate(ctx, parts[i].data(), parts[i].size());
  }
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  Bytes16 u{};
  std::copy_n(digest, 16, u.begin());
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x50);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return hyphenated(u);
}

Result<std::string> load_device_id(Connection& c) {
  auto stored = get_setting<std::string>(c, "device_id");
  if (!stored) return cv::unexpected(stored.error());
  // An empty id would make every empty-id device the same node of the
  // clock and of sync: it counts as missing.
  if (*stored && !(*stored)->empty()) return std::move(**stored);
  std::string id = new_id();
  if (*stored) log::warn(kTarget, "stored device id was empty; made a new one", {{"device_id", id}});
  if (auto r = set_setting(c, "device_id", id); !r) return cv::unexpected(r.error());
  return id;
}

}  // namespace cv::core
