/*
 * Makes a throwaway certificate authority and issues server certificates signed by it, all with
 * P-256 keys. make() builds the self-signed CA and writes its certificate as ca.pem; issue() then
 * signs with the key held in State and writes a certificate and key pair into the same folder.
 * Both go through the same steps: fill the fields, add the extensions, sign, write. Failures come
 * back as text that includes OpenSSL's own error where there is one.
 */
#include "cv/testing/test_ca.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "cv/testing/temp_dir.hpp"

namespace cv::testing {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Reports the oldest queued error and then empties the queue, so that a later failure does not
// pick up a stale message.
std::string openssl_error(const std::string& what) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return what + ": " + (code != 0 ? text : "unknown OpenSSL error");
}

bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies what some values are computed from: "hash" reads the public key of cert,
  // and "keyid" reads the key identifier of issuer. Both must be in place before the call.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stored a copy, so this one is freed whether or not it succeeded.
  X509_EXTENSION_free(ext);
  return ok;
}

// An unsigned certificate of `subject` for `key`, valid from an hour ago for
// a day, issued by `issuer` (by itself when that is null).
cv::expected<Cert, std::string> make_certificate(const std::string& subject, EVP_PKEY* key, X509* issuer, long serial) {
  Cert cert(X509_new());
  if (!cert) return cv::unexpected(openssl_error("X509_new"));
  X509* c = cert.get();
  // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
  bool ok = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(c), 86400) != nullptr && X509_set_pubkey(c, key) == 1;
  X509_NAME* name = X509_get_subject_name(c);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0) == 1;
  // For a self-signed certificate the issuer is its own subject, so the common name must be filled
  // in before this copy.
  ok = ok && X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1;
  if (!ok) return cv::unexpected(openssl_error("certificate fields"));
  return cert;
}

// Writes whichever of cert and key is not null; the key goes out unencrypted.
bool write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  if (cert != nullptr) ok = PEM_write_X509(f, cert) == 1;
  if (key != nullptr) ok = ok && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closing comes first so that the file is closed even after a failed write, and its result
  // counts because buffered data may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

struct TestCa::State {
  TempDir folder;
  std::string name;
  Key key;
  Cert cert;
  std::filesystem::path certificate_file;
  // The CA's own certificate has serial 1, so issued ones start at 2.
  long next_serial = 2;
};

// These members are defined here because destroying the unique_ptr needs State complete. A
// moved-from TestCa holds no state and must not be used.
TestCa::TestCa(std::unique_ptr<State> state) : state_(std::move(state)) {}
TestCa::TestCa(TestCa&&) noexcept = default;
TestCa& TestCa::operator=(TestCa&&) noexcept = default;
TestCa::~TestCa() = default;

cv::expected<TestCa, std::string> TestCa::make(std::string name) {
  auto state = std::make_unique<State>();
  state->name = std::move(name);
  state->key.reset(EVP_EC_gen("P-256"));
  if (!state->key) return cv::unexpected(openssl_error("CA key"));
  auto cert = make_certificate(state->name, state->key.get(), nullptr, 1);
  if (!cert) return cv::unexpected(cert.error());
  state->cert = std::move(*cert);
  X509* c = state->cert.get();
  // Signing comes last, as the signature covers the extensions. The subject key identifier is what
  // issue() refers to with "keyid".
  if (!add_extension(c, c, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(c, c, NID_subject_key_identifier, "hash") || X509_sign(c, state->key.get(), EVP_sha256()) == 0)
    return cv::unexpected(openssl_error("CA certificate"));
  state->certificate_file = state->folder / "ca.pem";
  if (!write_pem(state->certificate_file, c, nullptr)) return cv::unexpected(std::string("cannot write ca.pem"));
  return TestCa(std::move(state));
}

const std::filesystem::path& TestCa::certificate_file() const { return state_->certificate_file; }

cv::expected<ServerCertificate, std::string> TestCa::issue(const CertificateNames& names) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return cv::unexpected(openssl_error("server key"));
  // Taken before the steps that can fail, so a failed issue leaves a gap but no serial is used
  // twice. It also names the files: server-2.pem and server-2.key for the first.
  const long serial = state_->next_serial++;
  const std::string subject = !names.dns.empty() ? names.dns.front() : !names.ip.empty() ? names.ip.front() : "server";
  auto cert = make_certificate(subject, key.get(), state_->cert.get(), serial);
  if (!cert) return cv::unexpected(cert.error());
  std::string alt;
  for (const auto& d : names.dns) alt += (alt.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& i : names.ip) alt += (alt.empty() ? "" : ",") + std::string("IP:") + i;
  X509* c = cert->get();
  if ((!alt.empty() && !add_extension(c, state_->cert.get(), NID_subject_alt_name, alt)) ||
      !add_extension(c, state_->cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(c, state_->cert.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(c, state_->cert.get(), NID_authority_key_identifier, "keyid") ||
      X509_sign(c, state_->key.get(), EVP_sha256()) == 0)
    return cv::unexpected(openssl_error("server certificate"));
  const std::string stem = "server-" + std::to_string(serial);
  ServerCertificate out{state_->folder / (stem + ".pem"), state_->folder / (stem + ".key")};
  if (!write_pem(out.certificate_file, c, nullptr) || !write_pem(out.key_file, nullptr, key.get()))
    return cv::unexpected("cannot write " + stem);
  return out;
}

}  // namespace cv::testing
