// The Linux updater against a real TLS peer on the loopback interface, with
// packages signed in the test.
#include "cv/updater/linux_updater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cv/testing/https_server.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/test_ca.hpp"
#include "cv/testing/wait.hpp"
#include "cv/updater/minisign.hpp"
#include "read_file.hpp"
#include "signer.hpp"

namespace cv::updater {
namespace {

using namespace std::chrono_literals;
using cv::testing::Answer;

// A package that passes as this machine's executable: our own ELF header.
std::string package_bytes(std::size_t size = 4096) {
  std::string image = read_file("/proc/self/exe");
  // Cuts the image, or pads it with zeros, to the wanted size. The default of 4096 bytes keeps the
  // whole 64-byte ELF header, which is enough for the executable check, and makes the downloads
  // short.
  image.resize(size, '\0');
  return image;
}

// Gives each test its own certificate authority, HTTPS server, signing key and folder holding an
// old program. options() ties these together into an updater's settings, manifest() and release()
// produce what the server announces, and the tests then compare the result, the requests the
// server saw and the file at exe_.
class LinuxUpdaterTest : public ::testing::Test {
 protected:
  // This is SetUp and not a constructor because ASSERT_TRUE returns from the function it stands
  // in, which a constructor does not allow. A fatal failure here also keeps the test body from
  // running.
  void SetUp() override {
    auto ca = cv::testing::TestCa::make();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::make_unique<cv::testing::TestCa>(std::move(*ca));
    auto certificate = ca_->issue({{"localhost"}, {"127.0.0.1"}});
    ASSERT_TRUE(certificate) << certificate.error();
    auto server = cv::testing::LoopbackHttpsServer::start(*certificate);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    std::ofstream(exe_, std::ios::binary) << "old image";
  }

  // Version 0.9.0 is what the announced versions are measured against: 0.9.1 is newer, 0.8.5
  // older. No system store knows the authority made in SetUp, so its certificate file is passed
  // along for the TLS connection.
  LinuxUpdaterOptions options(std::vector<std::string> endpoints) const {
    LinuxUpdaterOptions o;
    o.endpoints = std::move(endpoints);
    o.public_key = signer_.public_key_file();
    o.current_version = "0.9.0";
    o.executable = exe_;
    o.ca_file = ca_->certificate_file();
    return o;
  }
  std::string url(std::string_view path) const { return server_->base_address() + std::string(path); }

  // The text in extra is pasted between two members, so it must be empty or end in a comma. A
  // check hands the signature on without verifying it, which is why "SIG" will do here.
  std::string manifest(std::string_view version, std::string_view extra = "") const {
    return R"({"version":")" + std::string(version) + R"(","notes":"Fixes",)" + std::string(extra) +
           R"("platforms":{"linux-x86_64":{"url":")" + url("/corvantis-0.9.1") + R"(","signature":"SIG"}}})";
  }
  // The empty stop token can never ask for a stop. Each call builds a new updater, so nothing
  // carries over from one case to the next.
  Result<std::optional<Release>> check(LinuxUpdaterOptions o) { return LinuxUpdater(std::move(o)).check({}); }

  // Serves `package` and answers a release announcing `version` signed as given.
  Release release(const std::string& package, std::string signature, std::string version = "0.9.1") {
    // The path stays the same whatever version is announced, so loops over several packages serve
    // each one at the address the release names.
    server_->answer("/corvantis-0.9.1", Answer{200, package, "application/octet-stream"});
    Release r;
    r.version = std::move(version);
    r.url = url("/corvantis-0.9.1");
    r.signature = std::move(signature);
    return r;
  }

  test::Signer signer_;
  std::unique_ptr<cv::testing::TestCa> ca_;
  std::unique_ptr<cv::testing::LoopbackHttpsServer> server_;
  // Has to stay above exe_, because members are initialized in the order of their declaration and
  // exe_ takes its path from here.
  cv::testing::TempDir dir_;
  std::filesystem::path exe_ = dir_.path() / "corvantis";
};

TEST_F(LinuxUpdaterTest, ChecksAnswerANewerReleaseOrNone) {
  struct Case {
    std::string name;
    Answer first;
    std::optional<std::string> found;  // the release's version, or none for "no newer release"
  };
  // 0.10.0-beta.1 counts as newer than 0.9.0 because the minor numbers 10 and 9 are compared by
  // value. Its pre-release part would matter only if all three numbers were equal.
  const Case cases[] = {
      {"a newer release", {200, manifest("0.9.1")}, "0.9.1"},
      {"a newer pre-release", {200, manifest("0.10.0-beta.1")}, "0.10.0-beta.1"},
      {"the same version", {200, manifest("0.9.0")}, std::nullopt},
      {"an older version", {200, manifest("0.8.5")}, std::nullopt},
      {"no content", {204, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    server_->answer("/update.json", c.first);
    auto checked = check(options({url("/update.json")}));
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().text;
    // There are two levels: the Result says whether the check worked, the optional inside it
    // whether there is something newer. Having nothing newer is a success with an empty optional,
    // not an error.
    ASSERT_EQ(checked->has_value(), c.found.has_value()) << c.name;
    if (c.found) {
      EXPECT_EQ((*checked)->version, *c.found);
      EXPECT_EQ((*checked)->notes, "Fixes");
      EXPECT_EQ((*checked)->url, url("/corvantis-0.9.1"));
      EXPECT_EQ((*checked)->signature, "SIG");
    }
  }
  const auto seen = server_->requests().back();
  EXPECT_EQ(seen.values("Accept"), std::vector<std::string>{"application/json"});
  // The version in the User-Agent is the current_version from the options, not the one announced.
  EXPECT_EQ(seen.values("User-Agent"), std::vector<std::string>{"Corvantis/0.9.0"});
}

TEST_F(LinuxUpdaterTest, EndpointsAreTriedInOrderUntilOneGivesAManifest) {
  server_->answer("/missing.json", {404, "no"});
  server_->answer("/garbage.json", {200, "<html>not json</html>"});
  // This answer is valid JSON, but "soon" is no semantic version, so it is passed over like the
  // two before it.
  server_->answer("/not-a-manifest.json", {200, R"({"version":"soon","platforms":{}})"});
  server_->answer("/linux/x86_64/0.9.0/executable/update.json", {200, manifest("0.9.1")});
  // The placeholders of the last endpoint become linux, x86_64, 0.9.0 and executable, which gives
  // the path answered above. If one were filled in differently, no answer would be registered
  // there and the check would fail.
  auto checked = check(options({url("/missing.json"), url("/garbage.json"), url("/not-a-manifest.json"),
                                url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}/update.json")}));
  ASSERT_TRUE(checked) << checked.error().text;
  ASSERT_TRUE(*checked);
  EXPECT_EQ((*checked)->manifest["notes"], "Fixes");
  // Four endpoints give four requests: none is skipped and none is tried twice.
  EXPECT_EQ(server_->requests().size(), 4u);
}

TEST_F(LinuxUpdaterTest, FailedChecksSayWhy) {
  server_->answer("/garbage.json", {200, "garbage"});
  server_->answer("/other-platform.json",
                  {200, R"({"version":"0.9.1","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})"});
  // The padding is 2 << 20 bytes, or 2 MiB, twice the limit. The document is otherwise a good
  // manifest with a newer version, so only its size can be the reason for refusing it.
  server_->answer("/huge.json", {200, manifest("0.9.1", R"("padding":")" + std::string(2 << 20, 'x') + R"(",)")});
  // The redirect must be refused for its scheme before a connection is tried. A failed connection
  // to port 1 would give no_manifest, as in the case where nobody listens, and not
  // insecure_endpoint.
  server_->answer("/to-http.json", {302, "", "text/plain", {{"Location", "http://127.0.0.1:1/update.json"}}});
  struct Case {
    std::string name;
    std::vector<std::string> endpoints;
    ErrorKind kind;
    std::string text;
  };
  // What goes wrong while fetching or reading a manifest ends in the general no_manifest. An
  // unencrypted address, an empty endpoint list and a manifest lacking this platform keep kinds of
  // their own, because the caller can be told something more precise.
  const Case cases[] = {
      // clang-format off
      {"none configured", {}, ErrorKind::no_endpoints, "Updater does not have any endpoints set."},
      {"an http endpoint", {"http://127.0.0.1/update.json"}, ErrorKind::insecure_endpoint,
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"a redirect to http", {url("/to-http.json")}, ErrorKind::insecure_endpoint,
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"garbage", {url("/garbage.json")}, ErrorKind::no_manifest, "Could not fetch a valid release JSON from the remote"},
      {"a manifest over 1 MiB", {url("/huge.json")}, ErrorKind::no_manifest,
       "Could not fetch a valid release JSON from the remote"},
      {"nobody listening", {"https://127.0.0.1:1/update.json"}, ErrorKind::no_manifest,
       "Could not fetch a valid release JSON from the remote"},
      {"no package for this platform", {url("/other-platform.json")}, ErrorKind::no_platform_package,
       "the platform `linux-x86_64` was not found in the response `platforms` object"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto checked = check(options(c.endpoints));
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().kind, c.kind) << c.name;
    EXPECT_EQ(checked.error().text, c.text) << c.name;
  }
}

TEST_F(LinuxUpdaterTest, RedirectsToHttpsAreFollowed) {
  // The Location has neither scheme nor host, so it is resolved against the address just asked and
  // stays on https.
  server_->answer("/update.json", {307, "", "text/plain", {{"Location", "/moved/update.json"}}});
  server_->answer("/moved/update.json", {200, manifest("0.9.1")});
  auto checked = check(options({url("/update.json")}));
  ASSERT_TRUE(checked) << checked.error().text;
  EXPECT_EQ((*checked)->version, "0.9.1");
}

TEST_F(LinuxUpdaterTest, AStalledEndpointEndsTheCheck) {
  // The answer is held back for 4 s, while the speed floor set below lets the client give up
  // earlier. The bound of 3500 ms lies under the delay, so a check that simply waited for the
  // answer would fail the test.
  server_->answer("/slow.json", {200, manifest("0.9.1"), "application/json", {}, 4s});
  auto o = options({url("/slow.json")});
  o.speed_floor = {1024, 1s};
  const auto started = std::chrono::steady_clock::now();
  auto checked = check(std::move(o));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text, "Could not fetch a valid release JSON from the remote");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
}

TEST_F(LinuxUpdaterTest, ASignedPackageIsInstalledOverTheExecutable) {
  const std::string package = package_bytes();
  // These are minisign's two signature forms: "ED" signs a hash of the package, the legacy "Ed"
  // the package itself. Both have to lead to the same install.
  for (std::string_view algorithm : {"ED", "Ed"}) {
    // Written again for each round, since the first one leaves the package here and the check of
    // corvantis.old expects this text both times.
    std::ofstream(exe_, std::ios::binary) << "old image";
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
    int finished = 0;
    auto installed =
        LinuxUpdater(options({}))
            .install(
                release(package, signer_.sign(package, algorithm, "version:0.9.1")),
                [&](std::uint64_t n, std::optional<std::uint64_t> total) { chunks.emplace_back(n, total); },
                [&] { ++finished; }, {});
    ASSERT_TRUE(installed) << algorithm << ": " << installed.error().text;
    EXPECT_EQ(*installed, exe_);
    EXPECT_EQ(read_file(exe_), package);
    EXPECT_EQ(read_file(dir_.path() / "corvantis.old"), "old image");
    std::uint64_t sum = 0;
    for (auto [n, total] : chunks) {
      // The callback's first argument is the size of that chunk and not a running total, so the
      // sizes have to add up to the package. The second is the full size and is expected with
      // every chunk.
      sum += n;
      EXPECT_EQ(total, package.size());
    }
    EXPECT_EQ(sum, package.size());
    EXPECT_EQ(finished, 1);
  }
  EXPECT_EQ(server_->requests().back().values("Accept"), std::vector<std::string>{"application/octet-stream"});
}

TEST_F(LinuxUpdaterTest, AProgramFolderThatCannotBeWrittenIsToldBeforeAnythingIsDownloaded) {
  // The system's operations on a folder mounted read-only.
  class ReadOnlyFolder final : public FileOps {
   public:
    std::error_code write_new(const std::filesystem::path&, std::string_view, unsigned) override { return erofs(); }
    std::error_code sync_file(const std::filesystem::path& p) override { return real_->sync_file(p); }
    std::error_code link(const std::filesystem::path&, const std::filesystem::path&) override { return erofs(); }
    std::error_code rename(const std::filesystem::path&, const std::filesystem::path&) override { return erofs(); }
    std::error_code remove(const std::filesystem::path&) override { return erofs(); }
    std::error_code sync_folder(const std::filesystem::path& p) override { return real_->sync_folder(p); }
    // The install asks this before it downloads. The other refusals keep the class consistent with
    // a read-only mount, should one of those operations be reached.
    std::error_code check_writable(const std::filesystem::path&) override { return erofs(); }

   private:
    static std::error_code erofs() { return std::make_error_code(std::errc::read_only_file_system); }
    std::shared_ptr<FileOps> real_ = system_file_ops();
  };
  const std::string package = package_bytes();
  LinuxUpdaterOptions o = options({});
  o.files = std::make_shared<ReadOnlyFolder>();
  int chunks = 0;
  auto installed = LinuxUpdater(std::move(o))
                       .install(release(package, signer_.sign(package, "ED", "version:0.9.1")),
                                [&](std::uint64_t, std::optional<std::uint64_t>) { ++chunks; }, {}, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind, ErrorKind::install);
  EXPECT_EQ(installed.error().text,
            "Corvantis cannot update itself in " + dir_.path().string() +
                ": Read-only file system. Install the new version the way this one was installed, or keep Corvantis "
                "in a folder you can write to.");
  // The folder is also given as a field of its own, so a caller need not take it out of the text.
  EXPECT_EQ(installed.error().unwritable_folder, dir_.path().string());
  EXPECT_EQ(chunks, 0);
  // release() only registers an answer and sends nothing, so an entry in this list could come only
  // from the install.
  EXPECT_TRUE(server_->requests().empty()) << "nothing was downloaded";
  EXPECT_EQ(read_file(exe_), "old image");
}

TEST_F(LinuxUpdaterTest, RefusedPackagesLeaveTheExecutableAlone) {
  const std::string package = package_bytes();
  const test::Signer stranger;
  std::string other_machine = package;
  // The field e_machine begins at offset 18 with its low byte, so one byte is enough to change it.
  // The altered image is signed afresh below, which leaves the executable check as the only one
  // that can refuse it.
  other_machine[18] = static_cast<char>(183);  // EM_AARCH64
  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    std::string announced;
    std::string text;
  };
  // Each case passes the checks that come before the one it is meant for. The version cases carry
  // valid signatures whose trusted comment does not fit the announced 0.9.1, and the last two are
  // signed correctly over bytes that are no program for this machine. In the flipped case byte 100
  // is replaced, so the length is unchanged.
  const Case cases[] = {
      {"another key", package, stranger.sign(package), "0.9.1",
       "The signature was created with a different key than the one provided"},
      {"a flipped byte", package.substr(0, 100) + "\x01" + package.substr(101), signer_.sign(package), "0.9.1",
       "The signature verification failed"},
      {"bad base64", package, "%%%", "0.9.1", undecodable_signature_text("%%%")},
      {"no version in the trusted comment", package, signer_.sign(package, "ED", "timestamp:1"), "0.9.1",
       unsigned_version_text()},
      {"an older package announced as newer", package, signer_.sign(package, "ED", "version:0.8.0"), "0.9.1",
       other_version_text("0.8.0", "0.9.1")},
      {"not an ELF", "#!/bin/sh\n" + std::string(100, '#'), signer_.sign("#!/bin/sh\n" + std::string(100, '#')),
       "0.9.1", "invalid updater binary format"},
      {"another machine's ELF", other_machine, signer_.sign(other_machine), "0.9.1", "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    int finished = 0;
    auto installed = LinuxUpdater(options({}))
                         .install(
                             release(c.served, c.signature, c.announced), [](auto, auto) {}, [&] { ++finished; }, {});
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().text, c.text) << c.name;
    // The callback marks the end of the transfer, not a successful install: it has run once even
    // though the package is then refused.
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_EQ(read_file(exe_), "old image") << c.name;
  }
}

TEST_F(LinuxUpdaterTest, DownloadsThatFailSayWhy) {
  const std::string package = package_bytes(64 * 1024);
  server_->answer("/gone", {404, "nothing here", "text/plain"});
  auto o = options({});
  // The package has 65536 bytes and the limit is 16384, so the transfer has to be refused because
  // of its size.
  o.max_package_bytes = 16 * 1024;
  struct Case {
    std::string name;
    std::string url;
    std::string text;
  };
  // Called only to put the package on the server. The returned release is not used, because each
  // case below needs a different url.
  release(package, signer_.sign(package));
  const Case cases[] = {
      {"a failure status", url("/gone"), "Download request failed with status: `404 Not Found`"},
      {"a body over the limit", url("/corvantis-0.9.1"), "the package is larger than 16384 bytes"},
      {"an http address", "http://127.0.0.1/corvantis-0.9.1",
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    Release r;
    r.version = "0.9.1";
    r.url = c.url;
    // The signature is good in every case, so only the download can be what fails.
    r.signature = signer_.sign(package);
    int finished = 0;
    // The options are copied and not moved, because the next case needs them again.
    auto installed = LinuxUpdater(o).install(
        r, [](auto, auto) {}, [&] { ++finished; }, {});
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error().text, c.text) << c.name;
    // None of these transfers is completed, so the callback must not run.
    EXPECT_EQ(finished, 0) << c.name;
    EXPECT_EQ(read_file(exe_), "old image") << c.name;
  }
}

TEST_F(LinuxUpdaterTest, AStopEndsATransfer) {
  // The delay of 5 s is longer than the 3 s allowed at the end, so only the stop can end the check
  // in time.
  server_->answer("/slow.json", {200, manifest("0.9.1"), "application/json", {}, 5s});
  std::stop_source stop;
  bool held = false;
  // The stop comes once the server holds the request: the transfer is under way.
  std::thread stopper([&] {
    held = cv::testing::eventually([&] {
      const auto seen = server_->requests();
      return std::any_of(seen.begin(), seen.end(), [](const auto& r) { return r.path == "/slow.json"; });
    });
    // Runs whether or not the request was seen. If it was not, held stays false and the test
    // reports that instead of leaving the check without a stop.
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto checked = LinuxUpdater(options({url("/slow.json")})).check(stop.get_token());
  // The join has to come before held is read, because the other thread writes it without a lock.
  stopper.join();
  EXPECT_TRUE(held) << "the request never reached the server";
  EXPECT_FALSE(checked);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace cv::updater
