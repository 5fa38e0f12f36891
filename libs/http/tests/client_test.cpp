/*
 * Runs HttpsClient against TLS servers on the loopback interface, whose certificates come from a
 * test authority handed to the client as its CA file. The fixture starts one server per test; a
 * test sets answers by path, sends requests, and looks at the client's result and often at the
 * requests the server recorded. That record is the proof wherever nothing may be sent: for refused
 * requests, redirects and failed handshakes it must stay empty. Tests of limits and stops use
 * delayed answers and require the call to return well before the delay is over.
 */
#include "cv/http/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "cv/testing/https_server.hpp"
#include "cv/testing/test_ca.hpp"
#include "cv/testing/wait.hpp"

namespace cv::http {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::CertificateNames;
using testing::LoopbackHttpsServer;
using testing::TestCa;

// DNS names first, then IP addresses, so the certificate covers the loopback host in either form.
const CertificateNames kLoopback{{"localhost"}, {"127.0.0.1"}};

// ASSERT macros need a function returning void, so a failure is recorded with EXPECT and answered
// as null. Callers must check the pointer before using it.
std::unique_ptr<LoopbackHttpsServer> serve(TestCa& ca, const CertificateNames& names = kLoopback) {
  auto certificate = ca.issue(names);
  EXPECT_TRUE(certificate) << certificate.error();
  if (!certificate) return nullptr;
  auto server = LoopbackHttpsServer::start(*certificate);
  EXPECT_TRUE(server) << server.error();
  return server ? std::move(*server) : nullptr;
}

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = TestCa::make();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::make_unique<TestCa>(std::move(*ca));
    server_ = serve(*ca_);
    ASSERT_NE(server_, nullptr);
  }

  // Builds a new client each time. The values follow the order of the ClientOptions fields: base,
  // CA file, time limit, body limit.
  HttpsClient client(std::chrono::milliseconds limit = 15s, std::size_t max_body = std::size_t{8} << 20) const {
    return HttpsClient({server_->base_address(), ca_->certificate_file(), limit, max_body});
  }

  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<LoopbackHttpsServer> server_;
};

TEST_F(HttpsClientTest, AnswersAnyStatusWithItsBodyAndSendsTheHeadersAsGiven) {
  server_->answer("/ok", {200, R"({"a":1})"});
  server_->answer("/gone", {410, "gone"});
  const std::vector<Header> headers{{"Authorization", "Bearer s3cret"}, {"User-Agent", "corvantis/test"}};

  auto ok = client().get("/ok", headers);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"a":1})");
  // A 410 is still an answer, so the result holds a value with its body.
  auto gone = client().get("/gone", headers);
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "gone");

  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/ok");
  // Comparing the whole list also shows that the header arrived once, with no second value added
  // by libcurl.
  EXPECT_EQ(seen[0].values("Authorization"), std::vector<std::string>{"Bearer s3cret"});
  EXPECT_EQ(seen[0].values("User-Agent"), std::vector<std::string>{"corvantis/test"});
}

TEST_F(HttpsClientTest, ARedirectIsAnAnswerAndItsTargetHearsNothing) {
  // The redirect points to a server of its own, so following it would leave a trace in that
  // server's record.
  auto target = serve(*ca_);
  ASSERT_NE(target, nullptr);
  target->answer("/elsewhere", {200, "{}"});
  server_->answer("/moved", {302, "", "text/plain", {{"Location", target->base_address() + "/elsewhere"}}});

  auto r = client().get("/moved", {});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 302);
  EXPECT_TRUE(target->requests().empty());
}

TEST_F(HttpsClientTest, RefusesWhatItCannotSendSafelyBeforeConnecting) {
  struct Case {
    std::string name;
    std::string base;
    std::string path;
    std::vector<Header> headers;
    ErrorKind kind;
  };
  const std::string base = server_->base_address();
  const std::string plain = "http" + base.substr(5);
  const Case cases[] = {
      {"plain http is never spoken", plain, "/ok", {}, ErrorKind::invalid_address},
      {"a base with a path of its own", base + "/api", "/ok", {}, ErrorKind::invalid_address},
      {"a base with a user part", "https://user@" + base.substr(8), "/ok", {}, ErrorKind::invalid_address},
      {"a path without its slash", base, "ok", {}, ErrorKind::invalid_address},
      {"a path with a line break", base, "/ok\r\nX: y", {}, ErrorKind::invalid_address},
      {"a value with a line break would forge a header",
       base,
       "/ok",
       {{"Authorization", "Bearer a\r\nHost: b"}},
       ErrorKind::invalid_header},
      {"a name with a colon", base, "/ok", {{"Bad:Name", "v"}}, ErrorKind::invalid_header},
  };
  for (const auto& c : cases) {
    auto r = HttpsClient({c.base, ca_->certificate_file()}).get(c.path, c.headers);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    // The error may name the header but must not repeat its value; the word Bearer would give that
    // away.
    EXPECT_EQ(r.error().text().find("Bearer"), std::string::npos) << c.name;
  }
  // Checked after the loop, so it covers all the cases at once.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(HttpsClientTest, ChecksThePeerAndTheHostName) {
  auto other_ca = TestCa::make("Another Test CA");
  ASSERT_TRUE(other_ca) << other_ca.error();
  auto stranger = serve(*other_ca);
  ASSERT_NE(stranger, nullptr);
  stranger->answer("/ok", {200, "{}"});
  // Signed by the authority the client trusts but issued for another host, so only the name check
  // can refuse it. The stranger is the reverse: a fitting name from an authority the client was
  // not given.
  auto wrong_name = serve(*ca_, {{"elsewhere.invalid"}, {}});
  ASSERT_NE(wrong_name, nullptr);
  wrong_name->answer("/ok", {200, "{}"});

  for (const auto* server : {stranger.get(), wrong_name.get()}) {
    auto r = HttpsClient({server->base_address(), ca_->certificate_file()}).get("/ok", {});
    ASSERT_FALSE(r) << server->base_address();
    // Both refusals happen in the TLS handshake, before the request is written, so they are
    // transport errors and the server records no request.
    EXPECT_EQ(r.error().kind, ErrorKind::transport) << r.error().text();
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(HttpsClientTest, OneTimeLimitForTheWholeRequest) {
  server_->answer("/slow", {200, "{}", "application/json", {}, 3s});
  const auto start = std::chrono::steady_clock::now();
  auto r = client(300ms).get("/slow", {});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::timed_out) << r.error().text();
  // The bound lies between the 300 ms limit and the 3 s delay: a slow machine has room, yet
  // waiting for the answer would fail.
  EXPECT_LT(took, 2s);
}

TEST_F(HttpsClientTest, AnotherThreadCanStopARequest) {
  server_->answer("/slow", {200, "{}", "application/json", {}, 5s});
  std::stop_source stop;
  // Written by the stopper thread and read only after join(), so the two accesses cannot overlap.
  bool held = false;
  // The stop comes once the server holds the request: the transfer is under way.
  std::jthread stopper([&] {
    held = cv::testing::eventually([&] {
      const auto seen = server_->requests();
      return std::any_of(seen.begin(), seen.end(), [](const auto& r) { return r.path == "/slow"; });
    });
    // Requested even when the wait above gave up, so get() does not sit out the delay; held then
    // reports the real cause.
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = client().get("/slow", {}, stop.get_token());
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_TRUE(held) << "the request never reached the server";
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::aborted);
  EXPECT_LT(took, 2s);

  // The token is already stopped, so perform() answers aborted before it opens a connection.
  auto again = client().get("/slow", {}, stop.get_token());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::aborted);
}

TEST_F(HttpsClientTest, ABodyBeyondTheLimitIsRefused) {
  server_->answer("/big", {200, std::string(4096, 'x')});
  auto r = client(15s, 1000).get("/big", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::too_large);
  // A body of exactly the limit is accepted; only a longer one is refused.
  auto fits = client(15s, 4096).get("/big", {});
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->body.size(), 4096u);
}

TEST_F(HttpsClientTest, AStreamedBodyArrivesInPiecesWithItsHead) {
  server_->answer("/package", {200, std::string(100'000, 'p'), "application/octet-stream"});
  // The Location is relative here, while the head is expected to give the absolute address.
  server_->answer("/moved", {302, "", "text/plain", {{"Location", "/package"}}});
  // At most 5 s to connect, then at least 1024 bytes per second measured over 10 s, with no limit
  // on the whole request.
  const HttpsClient streaming({server_->base_address(), ca_->certificate_file()}, LongTransfer{5s, {1024, 10s}});
  std::string body;
  std::vector<Head> heads;
  auto head = streaming.get_streamed("/package", {}, [&](const Head& h, std::string_view piece) {
    heads.push_back(h);
    body.append(piece);
    return true;
  });
  ASSERT_TRUE(head) << head.error().text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->content_length, 100'000u);
  EXPECT_EQ(body, std::string(100'000, 'p'));
  // How many pieces arrive is up to libcurl, so the test asks for at least one and compares the
  // joined body.
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads.front().content_length, 100'000u);

  // A redirect is its own answer, naming where it points.
  auto moved = streaming.get_streamed("/moved", {}, [](const Head&, std::string_view) { return true; });
  // With an empty body the head does not depend on the sink having been called; perform() reads it
  // once the transfer is done.
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->location, server_->base_address() + "/package");

  // The receiver can end the transfer.
  auto refused = streaming.get_streamed("/package", {}, [](const Head&, std::string_view) { return false; });
  // A false from the sink is reported as refused_body and not as a transport error, although
  // libcurl sees a failed write.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::refused_body);
}

}  // namespace
}  // namespace cv::http
