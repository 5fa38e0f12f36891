// Key material and byte strings of sync: a 32-byte key that is overwritten
// with zeros when it goes, and the OS secure random source.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv::sync {

using Bytes = std::vector<std::byte>;

inline std::span<const std::byte> as_bytes(std::string_view text) { return std::as_bytes(std::span(text)); }
inline std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A data key, recovery key or key-encryption key. Every copy is zeroed when it
// is destroyed or overwritten, so no key outlives its holder in memory.
class Key {
 public:
  static constexpr std::size_t size = 32;

  Key() = default;
  explicit Key(std::span<const std::byte, size> bytes);
  Key(const Key& other) : bytes_(other.bytes_) {}
  Key& operator=(const Key& other);
  ~Key();

  // 32 bytes from the OS secure random source.
  static Key random();

  std::span<const std::byte, size> bytes() const { return bytes_; }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes_.data()); }
  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }

  // In constant time.
  friend bool operator==(const Key& a, const Key& b);

 private:
  std::array<std::byte, size> bytes_{};
};

// `n` bytes from the OS secure random source.
Bytes random_bytes(std::size_t n);

// Overwrites the bytes with zeros in a way the compiler does not drop.
void wipe(std::span<std::byte> bytes);

}  // namespace cv::sync
