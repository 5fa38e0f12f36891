// Tests: the checks every migration module's scripts must pass, and small
// query helpers for looking at the schema they leave behind.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/db.hpp"

namespace cv::core::testing {

// Runs one query and returns the first column of every row as text.
inline std::vector<std::string> column(Connection& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message;
  std::vector<std::string> out;
  while (stmt && *stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

inline std::int64_t count(Connection& c, std::string_view sql) { return std::stoll(column(c, sql).at(0)); }

inline std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

// The scripts of one module up to `last`, as an earlier build applied them.
class UpTo final : public Module {
 public:
  UpTo(const Module& m, std::uint32_t last) : m_(m) {
    for (const auto& s : m.migrations())
      if (s.version <= last) scripts_.push_back(s);
  }
  std::string_view name() const override { return m_.name(); }
  std::span<const MigrationScript> migrations() const override { return scripts_; }

 private:
  const Module& m_;
  std::vector<MigrationScript> scripts_;
};

// Every script is kept with CR LF line ends, so sqlite_schema holds the same
// text whichever build created the database.
inline void expect_crlf_line_ends(const Module& module) {
  for (const auto& s : module.migrations()) {
    ASSERT_FALSE(s.sql.empty());
    for (std::size_t i = 0; i < s.sql.size(); ++i) {
      if (s.sql[i] == '\n') {
        ASSERT_TRUE(i > 0 && s.sql[i - 1] == '\r') << s.version;
      }
    }
  }
}

struct ShippedScript {
  std::uint32_t version;
  std::size_t bytes;
  std::string sha256;
};

// Databases out there hold these texts in sqlite_schema: an applied script
// never changes, not even in a comment or a line end.
inline void expect_shipped_scripts(const Module& module, std::string_view name,
                                   std::span<const ShippedScript> shipped) {
  EXPECT_EQ(module.name(), name);
  ASSERT_EQ(module.migrations().size(), shipped.size());
  for (std::size_t i = 0; i < shipped.size(); ++i) {
    const MigrationScript& s = module.migrations()[i];
    EXPECT_EQ(s.version, shipped[i].version);
    EXPECT_EQ(s.sql.size(), shipped[i].bytes) << s.version;
    EXPECT_EQ(sha256_hex(s.sql), shipped[i].sha256) << s.version;
  }
}

}  // namespace cv::core::testing
