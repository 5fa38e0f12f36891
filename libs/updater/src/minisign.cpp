/*
 * Decodes minisign key and signature files and checks a package against them with libsodium.
 * Verification goes from form to content: the layout, the algorithm and key id, the signature over
 * the package, the global signature over the trusted comment, and finally the version named in
 * that comment. The version is read last because the comment proves nothing until the global
 * signature has matched. Every failure is returned as an Error, of kind version for a missing or
 * different signed version and of kind signature for the rest.
 */
#include "cv/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "cv/base64.hpp"

namespace cv::updater {

namespace {

cv::unexpected<Error> fail(std::string_view text) {
  return cv::unexpected(Error{ErrorKind::signature, std::string(text)});
}

std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = base64::decode_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// The file's lines without their ends ("\n", or "\r\n" as an editor may
// have saved it); a last line without an end counts as a line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ready() {
  // sodium_init answers 0 on the first success, 1 when already done and -1 on failure. The static
  // runs it once, even with several threads calling.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The value of the "version:" field of a trusted comment, whose fields are
// separated by tabs.
std::optional<std::string_view> version_field(std::string_view comment) {
  while (true) {
    const std::size_t end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    if (field.starts_with("version:")) return field.substr(8);
    if (end == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(end + 1);
  }
}

}  // namespace

std::string undecodable_signature_text(std::string_view signature) {
  return "The signature " + std::string(signature) +
         " could not be decoded as base64; it must be the contents of the signature file that the release build wrote";
}

std::string unsigned_version_text() {
  return "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
         "Re-sign and re-publish this release, or disable `requireSignedVersion`.";
}

std::string other_version_text(std::string_view signed_version, std::string_view announced_version) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(announced_version) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

Result<PublicKey> read_public_key(std::string_view file_base64) {
  auto file = decode_text(file_base64);
  if (!file) return fail(kBadEncodingText);
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail(kBadEncodingText);
  auto key = decode_text(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!key || key->size() != 42) return fail(kBadEncodingText);
  if (key->substr(0, 2) != "Ed") return fail(kUnsupportedAlgorithmText);
  PublicKey out;
  std::memcpy(out.key_id.data(), key->data() + 2, 8);
  std::memcpy(out.key.data(), key->data() + 10, 32);
  return out;
}

Result<void> verify_package(std::string_view package, std::string_view signature_base64, const PublicKey& key,
                            std::string_view announced_version) {
  auto file = decode_text(signature_base64);
  if (!file) return cv::unexpected(Error{ErrorKind::signature, undecodable_signature_text(signature_base64)});
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(kBadEncodingText);
  auto signature = decode_text(lines[1]);
  auto global = decode_text(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The fixed sizes keep the reads
  // below within bounds.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return fail(kBadEncodingText);
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(kUnexpectedAlgorithmText);
  // The id merely tells which key was used, which allows a clearer error. The proof is the check
  // against the key itself.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) return fail(kOtherKeyText);
  if (!ready()) return fail(kVerificationFailedText);

  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
  // Starts as a failure; only a verify call that answers 0 changes that.
  int verified = -1;
  if (algorithm == "ED") {
    // The longest output, 64 bytes, is the BLAKE2b-512 that "ED" signs; a shorter one would be a
    // different hash and never match.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                       nullptr, 0);
    verified = crypto_sign_verify_detached(sig, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                                           key.key.data());
  }
  if (verified != 0) return fail(kVerificationFailedText);

  // The trusted comment is covered by the global signature, with the signature itself.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed bytes are the 64 of the signature followed by the comment without its "trusted
  // comment: " prefix and line end. Binding both together stops a comment from being moved to
  // another package's signature.
  std::string signed_part(signature->data() + 10, crypto_sign_BYTES);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0)
    return fail(kVerificationFailedText);

  const auto version = version_field(comment);
  if (!version) return cv::unexpected(Error{ErrorKind::version, unsigned_version_text()});
  // Compared as text, not by version order: "1.2.0+a" does not match "1.2.0".
  if (*version != announced_version)
    return cv::unexpected(Error{ErrorKind::version, other_version_text(*version, announced_version)});
  return {};
}

}  // namespace cv::updater
