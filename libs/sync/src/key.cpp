/*
 * Holds key bytes, wipes them on destruction and draws random keys and buffers from libsodium.
 */
#include "cv/sync/key.hpp"

#include <sodium.h>

#include "sodium_ready.hpp"

namespace cv::sync {

Key::Key(std::span<const std::byte, size> bytes) { std::copy(bytes.begin(), bytes.end(), bytes_.begin()); }

Key& Key::operator=(const Key& other) {
  if (this != &other) bytes_ = other.bytes_;
  return *this;
}

// A plain memset of bytes about to die could be optimised away; sodium_memzero is not.
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

Key Key::random() {
  Key k;
  sodium_ready();
  randombytes_buf(k.bytes_.data(), k.bytes_.size());
  return k;
}

// Takes the same time wherever the keys differ.
bool operator==(const Key& a, const Key& b) { return sodium_memcmp(a.data(), b.data(), Key::size) == 0; }

Bytes random_bytes(std::size_t n) {
  Bytes out(n);
  sodium_ready();
  randombytes_buf(out.data(), out.size());
  return out;
}

void wipe(std::span<std::byte> bytes) { sodium_memzero(bytes.data(), bytes.size()); }

}  // namespace cv::sync
