#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <httplib.h>
#include <unistd.h>

#include "cv/sync/client.hpp"
#include "cv/sync/envelope.hpp"
#include "cv/testing/sync_service_stand_in.hpp"

namespace cv::sync {
namespace {

using cv::testing::SyncServiceStandIn;
using Answer = SyncServiceStandIn::Answer;

// What a call answered, as one text: "ok" and the value, or the error's text.
template <class T>
std::string outcome(const Result<T>& r) {
  // Checked first, since there is a value to read only on success. Types not named below, such as
  // Account, shrink to a bare "ok", so a test that cares about such a value must look at it
  // itself.
  if (!r) return r.error().text();
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else if constexpr (std::is_same_v<T, bool>) {
    // For put_if_absent: true says that the key was taken and the old bytes were kept.
    return *r ? "ok: already existed" : "ok: stored";
  } else if constexpr (std::is_same_v<T, std::optional<Bytes>>) {
    return *r ? "ok: " + std::string(as_text(**r)) : "ok: absent";
  } else if constexpr (std::is_same_v<T, std::vector<Listed>>) {
    std::string out = "ok:";
    for (const auto& l : *r) out += " " + l.key;
    return out;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return "ok: " + r->value_or("none");
  } else {
    return "ok";
  }
}

class SyncClientTest : public ::testing::Test {
 protected:
  // The declaration order matters: the account is created at the service's address, and the client
  // needs both. Destruction runs backwards, so the client goes before the service it talks to.
  SyncServiceStandIn service;
  Account account = create_account(service.base_url()).value();
  SyncClient client{service.base_url(), account};
};

TEST_F(SyncClientTest, ObjectsRoundTrip) {
  // The first value() unwraps the Result, the second the optional inside it, so a revision has to
  // be present even before anything is stored.
  const auto rev0 = client.revision().value().value();
  EXPECT_EQ(outcome(client.put_if_absent("v1/keyring.json", as_bytes("first"))), "ok: stored");
  EXPECT_EQ(outcome(client.put_if_absent("v1/keyring.json", as_bytes("second"))), "ok: already existed");
  EXPECT_EQ(service.stored(account.account, "v1/keyring.json"), "first");
  // Revisions are compared only for being equal or different; nothing here relies on an order
  // between them.
  const auto rev1 = client.revision().value().value();
  EXPECT_NE(rev1, rev0);

  EXPECT_EQ(outcome(client.put("v1/devices/b", as_bytes("b1"))), "ok");
  EXPECT_EQ(outcome(client.put("v1/devices/b", as_bytes("b2"))), "ok");
  EXPECT_EQ(outcome(client.put("v1/devices/a", as_bytes("a"))), "ok");
  // A space and a two-byte letter exercise the escaping: object_url writes the end of this key as
  // c+d/%C3%A9, and the service has to store it unescaped.
  EXPECT_EQ(outcome(client.put("v1/devices/c d/\xc3\xa9", as_bytes("odd"))), "ok");
  EXPECT_EQ(service.stored(account.account, "v1/devices/c d/\xc3\xa9"), "odd") << "segments decode to the same key";
  EXPECT_EQ(outcome(client.get("v1/devices/b", max_object_bytes)), "ok: b2");
  EXPECT_EQ(outcome(client.get("v1/devices/c d/\xc3\xa9", max_object_bytes)), "ok: odd");
  EXPECT_EQ(outcome(client.get("v1/devices/none", max_object_bytes)), "ok: absent");
  EXPECT_EQ(outcome(client.put("v1//empty/", as_bytes(""))), "ok");
  EXPECT_EQ(service.stored(account.account, "v1//empty/"), "");

  // Listings come back in the byte order of the keys, not in the order of the writes: b was stored
  // before a.
  EXPECT_EQ(outcome(client.list("v1/devices/", std::nullopt)), "ok: v1/devices/a v1/devices/b v1/devices/c d/\xc3\xa9");
  // start_after is exclusive: the named key is left out and the listing goes on behind it.
  EXPECT_EQ(outcome(client.list("v1/devices/", std::string_view("v1/devices/a"))),
            "ok: v1/devices/b v1/devices/c d/\xc3\xa9");
  // An empty prefix lists the whole account; v1//empty/ leads because '/' (0x2F) sorts below the
  // letters.
  EXPECT_EQ(outcome(client.list("", std::nullopt)),
            "ok: v1//empty/ v1/devices/a v1/devices/b v1/devices/c d/\xc3\xa9 v1/keyring.json");
  service.set_uploaded(account.account, "v1/devices/a", 1234);
  EXPECT_EQ(client.list("v1/devices/a", std::nullopt).value().at(0), (Listed{"v1/devices/a", 1234}));

  const auto rev2 = client.revision().value().value();
  EXPECT_EQ(outcome(client.delete_object("v1/devices/a")), "ok");
  const auto rev3 = client.revision().value().value();
  EXPECT_NE(rev3, rev2);
  EXPECT_EQ(outcome(client.delete_object("v1/devices/a")), "ok") << "a missing object";
  EXPECT_EQ(client.revision().value().value(), rev3) << "nothing changed";
  EXPECT_EQ(service.stored(account.account, "v1/devices/a"), std::nullopt);
}

TEST_F(SyncClientTest, RequestsCarryOnlyTheirOwnHeaders) {
  // Two MiB, because an HTTP library may add an Expect header of its own to a large body; the loop
  // at the end of the test would notice it.
  ASSERT_TRUE(client.put_if_absent("v1/k", as_bytes(std::string(2 * 1024 * 1024, 'x'))));
  ASSERT_TRUE(client.put("v1/k2", as_bytes("x")));
  ASSERT_TRUE(client.get("v1/k", max_object_bytes));
  ASSERT_TRUE(client.list("v1/devices/", std::nullopt));
  ASSERT_TRUE(client.delete_object("v1/k"));
  ASSERT_TRUE(client.revision());
  const auto requests = service.requests();
  // The fixture's account creation comes first, then the six calls above, so request i belongs to
  // expected[i - 1].
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1/accounts");
  // There is no token to send before the account exists.
  EXPECT_FALSE(requests[0].has_header("authorization"));
  const std::string objects = "/v1/" + account.account + "/objects";
  const std::pair<std::string, std::string> expected[] = {
      {"PUT", objects + "/v1/k"},    {"PUT", objects + "/v1/k2"},
      {"GET", objects + "/v1/k"},    {"GET", objects + "?prefix=v1%2Fdevices%2F"},
      {"DELETE", objects + "/v1/k"}, {"GET", "/v1/" + account.account},
  };
  for (std::size_t i = 1; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method + " " + r.target, expected[i - 1].first + " " + expected[i - 1].second);
    EXPECT_EQ(r.header("authorization"), "Bearer " + account.token) << r.target;
    // Only request 1, the put_if_absent, may carry the condition; on the plain put it would turn
    // an overwrite into a refusal.
    EXPECT_EQ(r.has_header("if-none-match"), i == 1) << r.target;
  }
  EXPECT_EQ(requests[1].header("if-none-match"), "*");
  EXPECT_EQ(requests[1].body_bytes, 2u * 1024 * 1024);
  for (const auto& r : requests) {
    for (const char* absent : {"content-type", "expect", "user-agent"})
      EXPECT_FALSE(r.has_header(absent)) << r.method << " " << r.target << " carries " << absent;
  }
}

TEST_F(SyncClientTest, StatusesOfTheService) {
  const std::string error = R"({"error":"the disk is on fire"})";
  const std::string html = "<html><body>Service Unavailable</body></html>";
  using Call = std::function<std::string()>;
  const std::string base = service.base_url();
  // The calls are named objects because a Case keeps only a reference to one, so they have to
  // outlive the table.
  const Call put = [&] { return outcome(client.put("v1/x", as_bytes("b"))); };
  const Call put_if_absent = [&] { return outcome(client.put_if_absent("v1/x", as_bytes("b"))); };
  const Call get = [&] { return outcome(client.get("v1/x", max_object_bytes)); };
  const Call list = [&] { return outcome(client.list("v1/log/", std::nullopt)); };
  const Call remove = [&] { return outcome(client.delete_object("v1/x")); };
  const Call revision = [&] { return outcome(client.revision()); };
  const Call create = [&] { return outcome(create_account(base)); };
  const Call drop = [&] { return outcome(delete_account(base, account)); };
  struct Case {
    const char* name;
    const char* method;
    std::string_view key;
    Answer answer;
    const Call& call;
    // Some texts hold the parser's position: in {"rev":5} the 5 is the eighth character, hence
    // column 8, and the missing token is noticed at the closing brace, column 30.
    std::string expected;
  };
  // 401 and 403 blame the credentials; 429, 500 and 503 are network errors; 302, 400, 413, 507 and
  // 600 are storage errors. Their text is the JSON error field where there is one, else the
  // number. 404 and 412 depend on the call: a 404 is a normal answer to get and to both deletes,
  // but means a lost account to revision and list, and 412 means "already existed" to the
  // conditional put alone.
  const Case cases[] = {
      {"500 with an error body", "PUT", "v1/x", Answer::with_status(500, error), put,
       "network error: the disk is on fire"},
      {"507 with an error body", "PUT", "v1/x", Answer::with_status(507, error), put,
       "storage error: the disk is on fire"},
      {"503 with HTML", "GET", "v1/x", Answer::with_status(503, html), get, "network error: HTTP 503"},
      {"401", "GET", "v1/x", Answer::with_status(401, R"({"error":"invalid token"})"), get,
       "storage rejected the credentials: invalid token"},
      {"403 with an error body", "GET", "v1/x", Answer::with_status(403, error), get,
       "storage rejected the credentials: the disk is on fire"},
      {"429", "GET", SyncServiceStandIn::listing, Answer::with_status(429, ""), list, "network error: HTTP 429"},
      {"400", "DELETE", "v1/x", Answer::with_status(400, "{}"), remove, "storage error: HTTP 400"},
      {"413 without a body", "PUT", "v1/x", Answer::with_status(413, ""), put, "storage error: HTTP 413"},
      {"600", "PUT", "v1/x", Answer::with_status(600, ""), put, "storage error: HTTP 600"},
      {"204 to a get is an empty object", "GET", "v1/x", Answer::with_status(204, ""), get, "ok: "},
      {"create: 404", "POST", SyncServiceStandIn::account_creation, Answer::with_status(404, error), create,
       "storage error: could not create a sync account: HTTP 404"},
      {"create: 412", "POST", SyncServiceStandIn::account_creation, Answer::with_status(412, error), create,
       "storage error: could not create a sync account: HTTP 412"},
      {"create: an answer without token", "POST", SyncServiceStandIn::account_creation,
       Answer::with_status(200, R"({"account":"abcdefghijklmnop"})"), create,
       "storage error: bad response from the sync server: missing field `token` at line 1 column 30"},
      {"create: an answer that is not UTF-8", "POST", SyncServiceStandIn::account_creation,
       Answer::with_status(200, "{\"account\":\"\xff\"}"), create, "network error: response body is not UTF-8"},
      {"delete account: 404", "DELETE", SyncServiceStandIn::account, Answer::with_status(404, error), drop, "ok"},
      {"delete account: 412", "DELETE", SyncServiceStandIn::account, Answer::with_status(412, error), drop,
       "storage error: HTTP 412"},
      {"revision: 404", "GET", SyncServiceStandIn::account, Answer::with_status(404, error), revision,
       "storage rejected the credentials: this sync account no longer exists"},
      {"revision: 412", "GET", SyncServiceStandIn::account, Answer::with_status(412, error), revision,
       "storage error: GET account: HTTP 412"},
      {"revision: a numeric rev", "GET", SyncServiceStandIn::account, Answer::with_status(200, R"({"rev":5})"),
       revision,
       "storage error: bad response from the sync server: invalid type: integer `5`, expected a string at line 1 column 8"},
      {"list: 404", "GET", SyncServiceStandIn::listing, Answer::with_status(404, error), list,
       "storage rejected the credentials: this sync account no longer exists"},
      {"list: 412", "GET", SyncServiceStandIn::listing, Answer::with_status(412, error), list,
       "storage error: LIST v1/log/: HTTP 412"},
      {"get: 404", "GET", "v1/x", Answer::with_status(404, error), get, "ok: absent"},
      {"get: 412", "GET", "v1/x", Answer::with_status(412, error), get, "storage error: GET v1/x: HTTP 412"},
      {"put: 404", "PUT", "v1/x", Answer::with_status(404, error), put, "storage error: PUT v1/x: HTTP 404"},
      {"put: 412", "PUT", "v1/x", Answer::with_status(412, error), put, "storage error: PUT v1/x: HTTP 412"},
      {"conditional put: 404", "PUT", "v1/x", Answer::with_status(404, error), put_if_absent,
       "storage error: conditional PUT v1/x: HTTP 404"},
      {"conditional put: 412", "PUT", "v1/x", Answer::with_status(412, error), put_if_absent, "ok: already existed"},
      {"delete: 404", "DELETE", "v1/x", Answer::with_status(404, error), remove, "ok"},
      {"delete: 412", "DELETE", "v1/x", Answer::with_status(412, error), remove,
       "storage error: DELETE v1/x: HTTP 412"},
      {"a redirect is no success", "PUT", "v1/x", Answer::with_status(302, ""), put, "storage error: HTTP 302"},
  };
  for (const auto& c : cases) {
    // Method and key name the request that the answer is for, so they must agree with what the
    // call sends.
    service.answer_next(c.method, c.key, c.answer);
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
}

// A status that would speak of the account or an object counts only as the service's own
// answer, its JSON error record; from anything else on the way (a network's sign-in page, a
// proxy) the service is out of reach, and sync waits as for a network failure.
TEST_F(SyncClientTest, AnAnswerThatIsNotTheServicesOwnIsAServiceOutOfReach) {
  const std::string portal = "<html><body>Sign in to the hotel's network</body></html>";
  const std::string error = R"({"error":"no such account"})";
  using Call = std::function<Result<void>()>;
  // Drops the value so that calls with different results fit one Call type; r is taken by value so
  // that its error can be moved out. The two deletes return no value and need no wrapping.
  const auto no_value = [](auto r) -> Result<void> {
    if (!r) return cv::unexpected(std::move(r).error());
    return {};
  };
  const Call revision = [&] { return no_value(client.revision()); };
  const Call list = [&] { return no_value(client.list("v1/log/", std::nullopt)); };
  const Call get = [&] { return no_value(client.get("v1/x", max_object_bytes)); };
  const Call remove = [&] { return client.delete_object("v1/x"); };
  const Call drop = [&] { return delete_account(service.base_url(), account); };
  struct Case {
    const char* name;
    std::string_view key;
    const char* method;
    Answer answer;
    const Call& call;
    std::string expected;  // "" for a success
    // Set where the error must also be of the kind NotTheService, so that the distinction does not
    // rest on the text alone.
    bool not_the_service;
  };
  const std::string elsewhere = "network error: HTTP 404 from something other than the sync service";
  // A 404 counts as the service's own only if its type is JSON and its body is an error record:
  // the same record sent as text/html fails, and so does JSON with only a message field. The type
  // is matched regardless of letter case and of a charset behind it, as the Application/JSON case
  // shows.
  const Case cases[] = {
      {"a sign-in page's 404 to the revision", SyncServiceStandIn::account, "GET",
       Answer::from_elsewhere(404, portal, "text/html; charset=utf-8"), revision, elsewhere, true},
      {"a 404 with no body to a listing", SyncServiceStandIn::listing, "GET", Answer::from_elsewhere(404, "", ""), list,
       elsewhere, true},
      {"the service's error record as HTML", SyncServiceStandIn::account, "GET",
       Answer::from_elsewhere(404, error, "text/html"), revision, elsewhere, true},
      {"JSON that is no error record", SyncServiceStandIn::account, "GET",
       Answer::from_elsewhere(404, R"({"message":"Not Found"})", "application/json"), revision, elsewhere, true},
      {"a 404 page is no absent object", "v1/x", "GET", Answer::from_elsewhere(404, portal, "text/html"), get,
       elsewhere, true},
      {"nor a deleted one", "v1/x", "DELETE", Answer::from_elsewhere(404, portal, "text/html"), remove, elsewhere,
       true},
      {"nor a deleted account", SyncServiceStandIn::account, "DELETE", Answer::from_elsewhere(404, portal, "text/html"),
       drop, elsewhere, true},
      {"a proxy's 403 is no refusal of the credentials", SyncServiceStandIn::account, "GET",
       Answer::from_elsewhere(403, portal, "text/html"), revision,
       "network error: HTTP 403 from something other than the sync service", true},
      {"the service's own 404, its type with a charset", SyncServiceStandIn::account, "GET",
       Answer::from_elsewhere(404, error, "Application/JSON; charset=utf-8"), revision,
       "storage rejected the credentials: this sync account no longer exists", false},
      {"the service's 404 of a missing account as it sends it", SyncServiceStandIn::listing, "GET",
       Answer::with_status(404, error), list, "storage rejected the credentials: this sync account no longer exists",
       false},
      {"a transport failure is told apart from it", SyncServiceStandIn::account, "GET", Answer::cut(), revision, "",
       false},
  };
  for (const auto& c : cases) {
    service.answer_next(c.method, c.key, c.answer);
    const auto got = c.call();
    // The empty text marks the answer that is cut off. Its wording is left open, so only the
    // failure kind is checked, and the call has to have failed before there is an error to look
    // at.
    if (c.expected.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().get<SyncError::Network>()->failure, NetworkFailure::Transport) << c.name;
      continue;
    }
    EXPECT_EQ(got ? "ok" : got.error().text(), c.expected) << c.name;
    if (!got && c.not_the_service) {
      EXPECT_EQ(got.error().get<SyncError::Network>()->failure, NetworkFailure::NotTheService) << c.name;
    }
  }
}

TEST_F(SyncClientTest, RedirectsAreNotFollowed) {
  // A second service with an account of its own, so that a followed redirect would arrive
  // somewhere and be counted.
  SyncServiceStandIn elsewhere;
  const Account there = create_account(elsewhere.base_url()).value();
  // Taken after the account creation above, which is a request too.
  const std::size_t seen = elsewhere.request_count();
  const std::string target = elsewhere.base_url() + "/v1/" + there.account + "/objects/v1/x";
  service.answer_next("PUT", "v1/x", Answer::redirect(302, target));
  EXPECT_EQ(outcome(client.put("v1/x", as_bytes("b"))), "storage error: HTTP 302");
  // A 307 asks for the same method again at the new place, so this covers the redirect form that
  // would be simplest to obey for a read.
  service.answer_next("GET", "v1/x", Answer::redirect(307, target));
  EXPECT_EQ(outcome(client.get("v1/x", max_object_bytes)), "storage error: HTTP 307");
  EXPECT_EQ(elsewhere.request_count(), seen) << "the other listener saw nothing";
}

TEST_F(SyncClientTest, PlainHttpOnlyTowardsThisMachine) {
  const std::string refused = "network error: the sync service must be reached over https";
  for (const char* base :
       {"http://sync.example.invalid", "http://10.0.0.1:8080", "http://127.0.0.2", "ftp://127.0.0.1"}) {
    EXPECT_EQ(outcome(create_account(base)), refused) << base;
    EXPECT_EQ(outcome(delete_account(base, account)), refused) << base;
    SyncClient remote(base, account);
    EXPECT_EQ(outcome(remote.revision()), refused) << base;
    EXPECT_EQ(outcome(remote.put("v1/x", as_bytes("b"))), refused) << base;
  }
  // rfind finds the last colon, the one before the port and not the one after the scheme, and
  // substr keeps it: port 8080 would give ":8080".
  const std::string port = service.base_url().substr(service.base_url().rfind(':'));
  SyncClient local("http://localhost" + port + "///", account);
  EXPECT_TRUE(local.revision()) << "localhost, and trailing slashes dropped";
  // Only the prefix is compared, as the rest of the message for an address without a scheme is
  // left open.
  EXPECT_EQ(outcome(SyncClient("no scheme at all", account).revision()).rfind("network error: ", 0), 0u);
}

TEST_F(SyncClientTest, MalformedAccountsAreRefused) {
  const std::string malformed = "storage error: bad response from the sync server: malformed account";
  // The raw strings keep \r\n as JSON escapes, so it is the JSON parser that turns them into a
  // real CR and LF inside the token.
  const std::pair<const char*, std::string> answers[] = {
      {"an id with a slash", R"({"account":"abcdefgh/jklmnop","token":"00112233445566778899aabbccddeeff"})"},
      {"a token with CR LF", R"({"account":"abcdefghijklmnop","token":"00112233445566778899aabbccdd\r\nX"})"},
      {"an id in upper case", R"({"account":"ABCDEFGHIJKLMNOP","token":"00112233445566778899aabbccddeeff"})"},
      {"a short token", R"({"account":"abcdefghijklmnop","token":"00112233"})"},
  };
  for (const auto& [name, body] : answers) {
    service.answer_next("POST", SyncServiceStandIn::account_creation, Answer::with_status(200, body));
    EXPECT_EQ(outcome(create_account(service.base_url())), malformed) << name;
  }
  const std::size_t seen = service.request_count();
  // These accounts are handed straight to the client, so the check on a creation answer does not
  // cover them. A slash in the id would shift the URL path, and a CR LF in the token would begin a
  // new header line. Here the error blames the credentials, not the server's response.
  for (const Account& bad : {Account{"abcdefgh/jklmnop", account.token}, Account{account.account, "x\r\nX-Evil: 1"}}) {
    SyncClient c(service.base_url(), bad);
    EXPECT_EQ(outcome(c.get("v1/x", max_object_bytes)), "storage rejected the credentials: malformed account");
    EXPECT_EQ(outcome(delete_account(service.base_url(), bad)), "storage rejected the credentials: malformed account");
  }
  EXPECT_EQ(service.request_count(), seen) << "nothing was sent";
}

TEST_F(SyncClientTest, BodyLimits) {
  const std::size_t ten_mib = 10 * 1024 * 1024;
  // One byte over the limit. Blanks alone are no JSON either, so the expected text also shows that
  // the length is reported and not a parse error.
  service.answer_next("GET", SyncServiceStandIn::listing, Answer::with_status(200, std::string(ten_mib + 1, ' ')));
  EXPECT_EQ(outcome(client.list("v1/", std::nullopt)), "network error: response body is longer than 10485760 bytes");
  // The text up to the bracket has 13 characters and the closing brace is one more, so ten_mib -
  // 14 spaces make the body exactly 10485760 bytes. JSON allows blanks in that place, so it still
  // parses as an empty listing.
  service.answer_next("GET", SyncServiceStandIn::listing,
                      Answer::with_status(200, R"({"objects":[])" + std::string(ten_mib - 14, ' ') + "}"));
  EXPECT_EQ(outcome(client.list("v1/", std::nullopt)), "ok:") << "exactly 10 MiB reads";
  // With the body over the limit the status alone makes the message, and the "x" inside is not
  // reported.
  service.answer_next("PUT", "v1/x", Answer::with_status(500, R"({"error":"x")" + std::string(ten_mib, ' ') + "}"));
  EXPECT_EQ(outcome(client.put("v1/x", as_bytes("b"))), "network error: HTTP 500") << "an error body too long to read";

  // Objects follow the limit passed to get, not the ten MiB of the JSON answers, so eleven MiB
  // come back whole.
  const std::string eleven(11 * 1024 * 1024, 'e');
  ASSERT_TRUE(client.put("v1/big", as_bytes(eleven)));
  const auto big = client.get("v1/big", max_object_bytes);
  ASSERT_TRUE(big) << big.error().text();
  EXPECT_EQ(as_text(**big), eleven);

  // The limit is inclusive: 8388652 bytes are read below, one more is refused here. The refusal is
  // a storage error that names the key, unlike the network error for a listing that is too long.
  ASSERT_TRUE(client.put("v1/pictures/p", as_bytes(std::string(max_picture_object_bytes + 1, 'p'))));
  EXPECT_EQ(outcome(client.get("v1/pictures/p", max_picture_object_bytes)),
            "storage error: GET v1/pictures/p: object larger than 8388652 bytes");
  ASSERT_TRUE(client.put("v1/pictures/q", as_bytes(std::string(max_picture_object_bytes, 'q'))));
  EXPECT_EQ(client.get("v1/pictures/q", max_picture_object_bytes).value()->size(), max_picture_object_bytes);
}

TEST_F(SyncClientTest, BrokenAnswersAreNetworkErrors) {
  ASSERT_TRUE(client.put("v1/x", as_bytes(std::string(100000, 'x'))));
  service.answer_next("GET", "v1/x", Answer::cut());
  EXPECT_EQ(outcome(client.get("v1/x", max_object_bytes)).rfind("network error: ", 0), 0u);
  // "ok: " adds four characters to the 100000 of the object. The queued answer was used up by the
  // call before, and the same client gets over the broken exchange.
  EXPECT_EQ(outcome(client.get("v1/x", max_object_bytes)).size(), 100004u) << "the next call is served whole";
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own (g++ ships no header of it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));

// The largest single allocation of the process while `watching` is set, seen through the address
// sanitizer's allocation hook (each build of the tests has it).
std::atomic<bool> watching{false};
// Atomic because the hook runs on whichever thread allocates, the service's threads included.
std::atomic<std::size_t> largest{0};
// Runs inside the allocation itself, so it must not allocate; it only touches atomics.
void note_allocation(const volatile void*, std::size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // Raises the maximum. A failed exchange reloads seen, so the loop either tries again or stops
  // because another thread has stored a size at least as large.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
// The hooks are installed as a pair; frees do not matter to the measurement.
void note_free(const volatile void*) {}
#endif

TEST_F(SyncClientTest, AClaimedLengthReservesNothingBeforeTheBodyArrives) {
#if defined(__SANITIZE_ADDRESS__)
  // Static, so that the hooks are installed once per process even when the tests are repeated.
  // Zero means that they were not accepted, and the measurement would then see nothing.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free) != 0;
  ASSERT_TRUE(hooked);
  ASSERT_TRUE(client.put("v1/x", as_bytes(std::string(1000, 'x'))));
  // The answer announces max_object_bytes although the stored object has only 1000.
  service.answer_next("GET", "v1/x", Answer::claiming(max_object_bytes));
  // Reset before watching starts, so that no size noted during the call is wiped out. Allocations
  // of the setup above stay out of the measurement.
  largest = 0;
  watching = true;
  const std::string text = outcome(client.get("v1/x", max_object_bytes));
  watching = false;
  EXPECT_EQ(text.rfind("network error: ", 0), 0u) << text;
  // One MiB leaves room for ordinary buffers, while a buffer of the claimed size would go far
  // beyond it: BodyLimits reads eleven MiB under the same limit.
  EXPECT_LT(largest.load(), std::size_t{1} << 20) << "the claimed " << max_object_bytes << " bytes were reserved";
#else
  GTEST_SKIP() << "the allocation hook needs the address sanitizer";
#endif
}

TEST_F(SyncClientTest, AStallMeetsTheDeadline) {
  // Limits of 2 s and 300 ms stand against a stall of 20 s, so an end within 3 s shows that a
  // limit stopped the call and not the end of the stall.
  SyncClient impatient(service.base_url(), account, Timeouts{std::chrono::seconds(2), std::chrono::milliseconds(300)});
  service.answer_next("GET", "v1/x", Answer::stall(std::chrono::seconds(20)));
  const auto start = std::chrono::steady_clock::now();
  const std::string text = outcome(impatient.get("v1/x", max_object_bytes));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(text.rfind("network error: ", 0), 0u) << text;
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(SyncClientTest, AStopEndsTheStalledRequestInFlightAndRefusesTheNext) {
  std::stop_source stop;
  SyncClient stoppable(service.base_url(), account, Timeouts{}, stop.get_token());
  service.answer_next("GET", "v1/x", Answer::stall(std::chrono::seconds(60)));
  const auto start = std::chrono::steady_clock::now();
  // The call to get blocks this thread, so the stop has to come from another. Waiting until the
  // service has seen the GET makes it a request in flight and not one refused up front.
  std::thread stopper([&] {
    while (service.request_count() < 2) std::this_thread::yield();  // the account creation and the stalled GET
    stop.request_stop();
  });
  const std::string text = outcome(stoppable.get("v1/x", max_object_bytes));
  // Joined before the checks, since destroying a thread that is still joinable ends the program.
  stopper.join();
  EXPECT_EQ(text, "network error: the request was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::size_t before = service.request_count();
  // A stop source cannot be reset, so a client whose token has been stopped refuses its later
  // calls as well.
  EXPECT_EQ(outcome(stoppable.list("v1/", std::nullopt)), "network error: the request was stopped");
  EXPECT_EQ(service.request_count(), before) << "nothing is sent after the stop";
}

TEST_F(SyncClientTest, CallsOfOneClientShareAConnection) {
  // Taken after the fixture's account creation, so the one new connection is the client's own: the
  // put opens it, and get and list use it again.
  const std::size_t before = service.connection_count();
  ASSERT_TRUE(client.put("v1/a", as_bytes("a")));
  ASSERT_TRUE(client.get("v1/a", max_object_bytes));
  ASSERT_TRUE(client.list("v1/", std::nullopt));
  EXPECT_EQ(service.connection_count(), before + 1);
}

TEST_F(SyncClientTest, HttpsRefusesAPeerItCannotTrust) {
  // A listener with a certificate of its own making, which no trust root vouches for.
  const auto dir = std::filesystem::temp_directory_path() / ("cv-sync-tls-" + std::to_string(::getpid()));
  // The process id in the path keeps test processes that run side by side out of each other's
  // files.
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  // Changed on the server's side and read here only after stop and join, so it needs no lock.
  std::size_t served = 0;
  tls.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content(R"({"rev":"r1"})", "application/json");
  });
  // Binding comes before the serving thread starts, so the port is known when the client's address
  // is put together.
  const int port = tls.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { tls.listen_after_bind(); });
  SyncClient remote("https://127.0.0.1:" + std::to_string(port), account);
  const std::string text = outcome(remote.revision());
  // listen_after_bind returns only once the server is stopped, so the join has to come second or
  // it would wait forever.
  tls.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  EXPECT_EQ(text.rfind("network error: ", 0), 0u) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  // The handler did not run, so no request, and with it no bearer token, got as far as this peer.
  EXPECT_EQ(served, 0u);
}

TEST_F(SyncClientTest, AnObjectMovedByTheServiceDoesNotOpen) {
  // Both objects are sealed with this one key, and the bytes put in place of the second are an
  // intact sealed object. The failure at the end therefore comes from the name given to
  // seal_object, which differs from the one given to open_object.
  const Key data_key = Key::random();
  ASSERT_TRUE(client.put("v1/log/d/1", seal_object(data_key, "v1/log/d/1", as_bytes("first")).value()));
  ASSERT_TRUE(client.put("v1/log/d/2", seal_object(data_key, "v1/log/d/2", as_bytes("second")).value()));
  service.replace_bytes(account.account, "v1/log/d/2", *service.stored(account.account, "v1/log/d/1"));
  // The fetch itself succeeds: the client hands on the bytes as stored, and only opening them
  // reveals the swap.
  const auto fetched = client.get("v1/log/d/2", max_object_bytes).value().value();
  EXPECT_EQ(open_object(data_key, "v1/log/d/2", fetched).error().text(),
            "v1/log/d/2: decryption failed (wrong key or tampered)");
}

TEST_F(SyncClientTest, DeletingTheAccount) {
  ASSERT_TRUE(client.put("v1/a", as_bytes("a")));
  EXPECT_EQ(outcome(delete_account(service.base_url() + "/", account)), "ok");
  EXPECT_EQ(outcome(delete_account(service.base_url(), account)), "ok") << "already gone";
  // With the account gone the calls differ: revision blames the credentials, while get below
  // reports just an absent object. An absent object alone therefore does not tell whether the
  // account still exists.
  EXPECT_EQ(outcome(client.revision()), "storage rejected the credentials: this sync account no longer exists");
  EXPECT_EQ(outcome(client.get("v1/a", max_object_bytes)), "ok: absent");
}

}  // namespace
}  // namespace cv::sync
