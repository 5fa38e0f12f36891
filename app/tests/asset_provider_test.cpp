// The program's own web files as the windows get them.
#include "config/asset_provider.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brotli_compress.hpp"
#include "config/brotli.hpp"
#include "config/shell_config.hpp"
#include "cv/testing/log_capture.hpp"

namespace cv::app {
namespace {

// Checks how the web files built into the program are decoded, found by request path and sent with
// their security policy. The tests on the built table work out hashes and the main script's name
// afresh, so they hold for whatever build is embedded. Small tables compressed on the spot cover
// what a good build lacks: a damaged stream, a page with hashes of its own, a missing page. This
// policy names no script-src, so the one that pages are sent with must come from the provider.
constexpr std::string_view kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Gives the hash in the form a policy's source list uses. The 32 digest bytes become 44 base64
// characters, and the buffer has a 45th for the NUL that EVP_EncodeBlock adds. With the eight
// characters in front and the closing quote, that makes the 53 tested below.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

// Compares names exactly and returns the first match. A missing header gives nullopt, which stays
// distinct from an empty one.
std::optional<std::string> header(const shell::Asset& asset, std::string_view name) {
  for (const auto& [n, v] : asset.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// The built program's main script: the page's module under /assets/.
std::string main_script_path() {
  // The rest of the file name depends on the build, so the script is found by its start and
  // extension. An empty result means there is none, which the first test asserts against.
  for (const auto& a : embedded_assets().assets) {
    if (a.path.starts_with("/assets/index-") && a.path.ends_with(".js")) return std::string(a.path);
  }
  return {};
}

TEST(EmbeddedAssets, EveryStreamDecodesWholeAndEveryScriptHasItsHash) {
  const auto& table = embedded_assets();
  ASSERT_FALSE(table.assets.empty());
  EXPECT_TRUE(std::is_sorted(table.assets.begin(), table.assets.end(),
                             [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; }));
  std::vector<std::string> script_sources;
  for (const auto& a : table.assets) {
    SCOPED_TRACE(std::string(a.path));
    EXPECT_TRUE(a.path.starts_with("/"));
    auto bytes = brotli_decode(a.stream);
    // Stops here on a damaged stream, since the lines below read the decoded bytes.
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->empty());
    // The hash is taken over the decoded bytes, because a browser hashes the script text and not
    // the compressed stream.
    const std::string source = sha256_source(*bytes);
    EXPECT_EQ(source.size(), 53u);
    const bool listed = std::any_of(table.script_hashes.begin(), table.script_hashes.end(),
                                    [&](const ScriptHash& h) { return h.source == source; });
    // Equality checks both directions: every script's hash is listed, and no other file's is.
    EXPECT_EQ(listed, a.path.ends_with(".js"));
    if (a.path.ends_with(".js")) script_sources.push_back(source);
  }
  // One entry per script file, so two scripts with the same bytes count twice; an extra hash with
  // no file behind it would break the count.
  ASSERT_EQ(table.script_hashes.size(), script_sources.size());
  for (const auto& h : table.script_hashes) EXPECT_EQ(h.kind, HashKind::script);
  ASSERT_EQ(table.page_hashes.size(), 1u);
  EXPECT_EQ(table.page_hashes[0].page, "/index.html");
  // The built page needs no hash beyond the common ones.
  EXPECT_TRUE(table.page_hashes[0].hashes.empty());
  // The page loads the main script and its style sheet by absolute paths.
  const EmbeddedAssetProvider provider(table, std::string(kPolicy));
  const auto page = provider.file("/index.html");
  ASSERT_TRUE(page);
  ASSERT_FALSE(main_script_path().empty());
  EXPECT_NE(page->find("src=\"" + main_script_path() + "\""), std::string::npos) << *page;
}

TEST(EmbeddedAssets, RequestPathsFollowTheLookupAndMissesFallBackToThePage) {
  const EmbeddedAssetProvider provider(embedded_assets(), std::string(kPolicy));
  const std::string script = main_script_path();
  // The bare file name, to be joined to other spellings of the folder in the cases below.
  const std::string script_in_folder = script.substr(std::string_view("/assets/").size());
  // `served` is the file whose bytes must come back, and `debug_lines` is the complete expected
  // log; an empty list means the first lookup hit.
  struct Case {
    std::string name;
    std::string request;
    std::string served;
    std::vector<std::string> debug_lines;
  };
  // The NUL is appended as a character, because one inside the literal would end the string there.
  const std::string nul = std::string("/index.html") + '\0';  // the key "%00" decodes to
  const std::string miss = "DEBUG corvantis_lib::assets asset not found, trying the fallback path=";
  // A key is tried as it is, then with ".html", then with "/index.html", and at last as the page.
  // Each miss logs the next try, so "/notes/today" leaves three lines, while "/index" leaves one
  // because its second try is already the page. Queries, fragments, trailing and doubled slashes
  // and "." components go before the lookup. A ".." is not resolved and a bad or cut escape is
  // kept as text, so such keys match no file and end at the page.
  const std::vector<Case> cases = {
      {"the root", "/", "/index.html", {}},
      {"an empty path", "", "/index.html", {}},
      {"the page by name", "/index.html", "/index.html", {}},
      {"the page without its extension", "/index", "/index.html", {miss + "/index fallback=/index.html"}},
      {"the main script", script, script, {}},
      {"the main script with a query and a fragment", script + "?v=2&x=%2F#top", script, {}},
      {"the main script with a fragment holding a query", script + "#a?b", script, {}},
      {"a trailing slash", script + "/", script, {}},
      {"escaped letters", "/%69ndex%2Ehtml", "/index.html", {}},
      {"an escaped slash", "/assets%2F" + script_in_folder, script, {}},
      {"doubled slashes and dot components", "//./assets//./" + script_in_folder, script, {}},
      {"a route of the page",
       "/notes/today",
       "/index.html",
       {miss + "/notes/today fallback=/notes/today.html", miss + "/notes/today.html fallback=/notes/today/index.html",
        miss + "/notes/today/index.html fallback=/index.html"}},
      {"a parent component",
       "/assets/../index.html",
       "/index.html",
       {miss + "/assets/../index.html fallback=/assets/../index.html.html",
        miss + "/assets/../index.html.html fallback=/assets/../index.html/index.html",
        miss + "/assets/../index.html/index.html fallback=/index.html"}},
      {"an escaped NUL",
       "/index.html%00",
       "/index.html",
       {miss + nul + " fallback=" + nul + ".html", miss + nul + ".html fallback=" + nul + "/index.html",
        miss + nul + "/index.html fallback=/index.html"}},
      {"a bad escape",
       "/%zz",
       "/index.html",
       {miss + "/%zz fallback=/%zz.html", miss + "/%zz.html fallback=/%zz/index.html",
        miss + "/%zz/index.html fallback=/index.html"}},
      {"a cut escape",
       "/index.html%4",
       "/index.html",
       {miss + "/index.html%4 fallback=/index.html%4.html",
        miss + "/index.html%4.html fallback=/index.html%4/index.html",
        miss + "/index.html%4/index.html fallback=/index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps the lines of one request apart from the next.
    cv::testing::LogCapture log;
    auto asset = provider.get(c.request);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes, provider.file(c.served));
    // The type follows the file served, not the request: "/notes/today" goes out as HTML.
    EXPECT_EQ(asset->mime, mime_type(c.served));
    // Only pages carry the policy; scripts and other files go without it.
    EXPECT_EQ(header(*asset, "Content-Security-Policy").has_value(), c.served.ends_with(".html"));
    EXPECT_EQ(log.lines, c.debug_lines);
  }
}

TEST(EmbeddedAssets, ThePageIsSentWithThePolicyAndEveryScriptHash) {
  const EmbeddedAssetProvider provider(embedded_assets(), std::string(kPolicy));
  // Rebuilds the expected directive from the table, in table order, so the header is compared
  // whole.
  std::string script_src = "script-src 'self'";
  // Scripts with the same bytes (two chunks of the same text) share one hash, named once.
  for (const auto& h : embedded_assets().script_hashes) {
    const std::string source = " " + std::string(h.source);
    // The added spaces make this a comparison of whole sources, including the last one in the
    // string.
    if (!(script_src + " ").contains(source + " ")) script_src += source;
  }
  const std::string expected = std::string(kPolicy) + "; " + script_src;
  // The root, the page by name and a route that reaches the page by fallback must all get the same
  // header.
  for (std::string request : {"/", "/index.html", "/a/route/of/the/page"}) {
    auto page = provider.get(request);
    ASSERT_TRUE(page) << request;
    EXPECT_EQ(page->mime, "text/html");
    EXPECT_EQ(header(*page, "Content-Security-Policy"), expected) << request;
  }
  auto script = provider.get(main_script_path());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime, "text/javascript");
  EXPECT_TRUE(script->headers.empty());
}

TEST(EmbeddedAssets, AStreamThatDoesNotDecodeIsAMissAndWithoutThePageNothingIsServed) {
  const std::string page = test::brotli_compress("<!doctype html><p>page</p>");
  const std::string other = test::brotli_compress("<p>other</p>");
  // Without its last two bytes the stream is unfinished, so decoding fails although the file is
  // listed.
  const std::string broken = other.substr(0, other.size() - 2);
  const ScriptHash own{HashKind::script, "'sha256-own='"};
  const ScriptHash common{HashKind::script, "'sha256-common='"};
  const std::vector<ScriptHash> own_hashes{own};
  // The files stand in path order, as the first test requires of the built table.
  const std::vector<EmbeddedAsset> files = {{"/broken.html", broken}, {"/index.html", page}, {"/other.html", other}};
  const std::vector<ScriptHash> hashes{common};
  const std::vector<PageHashes> pages = {{"/other.html", own_hashes}};
  const EmbeddedAssetProvider provider(EmbeddedAssets{files, hashes, pages}, "default-src 'self'");

  // file() has no fallback: a damaged file and an unknown one both give nothing.
  EXPECT_EQ(provider.file("/broken.html"), std::nullopt);
  EXPECT_EQ(provider.file("/missing.html"), std::nullopt);
  auto served = provider.get("/broken.html");
  ASSERT_TRUE(served);
  // get() goes on after the failed decode as after a miss, and ends at the page.
  EXPECT_EQ(served->bytes, "<!doctype html><p>page</p>");
  auto other_page = provider.get("/other");
  ASSERT_TRUE(other_page);
  EXPECT_EQ(other_page->bytes, "<p>other</p>");
  // Found by adding ".html", the file still gets the hashes listed under its full path. The common
  // hashes come first, then the page's own.
  EXPECT_EQ(header(*other_page, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-common=' 'sha256-own='");
  EXPECT_EQ(provider.list().size(), 3u);
  // The list gives the streams as they are stored, so the damaged one is in it, undecoded.
  EXPECT_EQ(provider.list()[0].stream, broken);

  // Here the last fallback is itself damaged, so an unknown path gets nothing, while a good file
  // asked for by name is still served.
  const std::vector<EmbeddedAsset> no_page = {{"/index.html", broken}, {"/other.html", other}};
  const EmbeddedAssetProvider without(EmbeddedAssets{no_page, {}, {}}, "default-src 'self'");
  EXPECT_EQ(without.get("/nothing"), std::nullopt);
  EXPECT_TRUE(without.get("/other.html"));
  const EmbeddedAssetProvider empty(EmbeddedAssets{}, "");
  EXPECT_EQ(empty.get("/"), std::nullopt);
  // Without a configured policy a page goes out without one.
  const EmbeddedAssetProvider unguarded(EmbeddedAssets{files, hashes, pages}, "");
  // The hashes alone add no header: with an empty policy there is nothing to append script-src to.
  EXPECT_TRUE(unguarded.get("/")->headers.empty());
}

TEST(EmbeddedAssets, TypesComeFromTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // clang-format off
      {"/index.html", "text/html"},       {"/assets/a-b_C.js", "text/javascript"},
      {"/assets/x.css", "text/css"},      {"/assets/p.svg", "image/svg+xml"},
      {"/assets/f.woff2", "font/woff2"},  {"/LICENSE", "application/octet-stream"},
      {"/a.dir/file", "application/octet-stream"}, {"/x.unknown", "application/octet-stream"},
      // clang-format on
  };
  // Only the path's text counts; these files need not exist. No extension, an unknown one, or a
  // dot in a folder name as in "/a.dir/file" all give the general binary type.
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
}

}  // namespace
}  // namespace cv::app
