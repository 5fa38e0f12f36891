/*
 * Turns calls on sync accounts and their stored objects into HTTP requests, and the answers into
 * typed results. A call that needs credentials checks their shape first, sends through an agent
 * and has check_response() sort the status; the caller then gives 404 and 412 the meaning they
 * have for that operation. Transport trouble, refused credentials and storage faults stay apart as
 * Network, Credentials and Storage errors. A SyncClient builds its URLs and authorization header
 * once and shares one agent among its calls, while create_account() and delete_account() each use
 * an agent of their own.
 */
#include "cv/sync/client.hpp"

#include <fmt/format.h>

#include "cv/sync/url.hpp"
#include "cv/utf8.hpp"
#include "http.hpp"

namespace cv::sync {

namespace {

using detail::HttpAnswer;
using detail::HttpRequest;

// 404 and 412 are outcomes, not errors, because their meaning depends on the call: a 404 is an
// absent object to get(), a finished job to delete_object() and a vanished account to list().
enum class Outcome { Success, NotFound, PreconditionFailed };

std::string http_status(long status) { return fmt::format("HTTP {}", status); }

// Whether an error answer is the service's own: its JSON error record. What
// else answers on the way (a network's sign-in page, a proxy) says nothing
// about the account or its objects.
bool from_the_service(const HttpAnswer& a) {
  std::string_view type = a.content_type;
  // Without a ';' find() gives npos and the whole type is kept. "Application/JSON ; charset=utf-8"
  // comes down to "application/json".
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  std::string lower;
  for (char c : type) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "application/json" && !a.too_long && utf8::is_valid(a.body) &&
         json::from_json<ErrorBody>(a.body).has_value();
}

// The common reading of an answer: success, the two statuses each call reads
// for itself, or the error the status stands for. A status that would speak of
// the account or an object (404, 412, 401, 403) but does not come from the
// service is a service out of reach, as no answer at all would be.
Result<Outcome> check_response(const HttpAnswer& a) {
  if (a.status >= 200 && a.status < 300) return Outcome::Success;
  // Must come before the 404 and 412 returns: otherwise a proxy's 404 page would make get() report
  // an absent object and delete_object() report success.
  if ((a.status == 404 || a.status == 412 || a.status == 401 || a.status == 403) && !from_the_service(a))
    return fail(SyncError::Network{fmt::format("HTTP {} from something other than the sync service", a.status),
                                   NetworkFailure::NotTheService});
  if (a.status == 404) return Outcome::NotFound;
  if (a.status == 412) return Outcome::PreconditionFailed;
  // What is left below 400 is neither a success nor an error status, for instance a redirect that
  // reaches this point; its body is not read.
  if (a.status < 400) return fail(SyncError::Storage{http_status(a.status)});
  std::string message = http_status(a.status);
  // The service's own message replaces the bare status text when the body parses; otherwise "HTTP
  // 500" or the like remains.
  if (!a.too_long && utf8::is_valid(a.body)) {
    if (auto body = json::from_json<ErrorBody>(a.body)) message = std::move(body->error);
  }
  if (a.status == 401 || a.status == 403) return fail(SyncError::Credentials{std::move(message)});
  if (a.status == 429) return fail(SyncError::Network{std::move(message)});
  // 507 (insufficient storage) is left out, so it falls through to Storage with the remaining 4xx
  // statuses, while a 500 or 503 becomes Network.
  if (a.status >= 500 && a.status <= 599 && a.status != 507) return fail(SyncError::Network{std::move(message)});
  return fail(SyncError::Storage{std::move(message)});
}

template <class T>
Result<T> read_json(const HttpAnswer& a) {
  // Tested first, so an overlong body is reported as such and never parsed. Valid UTF-8 that does
  // not fit T is a Storage error, not a Network one.
  if (a.too_long)
    return fail(SyncError::Network{fmt::format("response body is longer than {} bytes", max_answer_bytes)});
  if (!utf8::is_valid(a.body)) return fail(SyncError::Network{"response body is not UTF-8"});
  auto record = json::from_json<T>(a.body);
  if (!record) return fail(SyncError::Storage{"bad response from the sync server: " + record.error().text()});
  return std::move(*record);
}

Result<HttpAnswer> send(detail::HttpAgent& agent, const HttpRequest& request) {
  auto answer = agent.perform(request);
  if (!answer) return fail(SyncError::Network{std::move(answer).error()});
  return std::move(*answer);
}

bool all_of(std::string_view text, std::size_t length, bool (*allowed)(char)) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!allowed(c)) return false;
  return true;
}

cv::unexpected<SyncError> account_gone() { return fail(SyncError::Credentials{"this sync account no longer exists"}); }
cv::unexpected<SyncError> malformed_credentials() { return fail(SyncError::Credentials{"malformed account"}); }

}  // namespace

// The account goes into URL paths and the token into a header without any encoding, so these
// narrow alphabets also keep out '/', spaces and line breaks, which would change the request.
bool is_well_formed(const Account& account) {
  return all_of(account.account, 16, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }) &&
         all_of(account.token, 32, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// objects_url_ is built from account_url_, which must therefore be declared first in the class.
// Malformed credentials do not fail here: well_formed_ remembers them, and the calls below return
// an error before sending anything.
SyncClient::SyncClient(std::string_view base_url, Account credentials, Timeouts timeouts, std::stop_token stop)
    : account_url_(fmt::format("{}/v1/{}", without_trailing_slashes(base_url), credentials.account)),
      objects_url_(account_url_ + "/objects"),
      authorization_("Bearer " + credentials.token),
      well_formed_(is_well_formed(credentials)),
      agent_(std::make_unique<detail::HttpAgent>(timeouts, std::move(stop))) {}

SyncClient::~SyncClient() = default;

// Returns true when the object was already there and false when this call stored it.
// "if-none-match: *" puts the test and the write into one request, leaving no gap between a lookup
// and a put; a 412 means the key is taken.
Result<bool> SyncClient::put_if_absent(std::string_view key, std::span<const std::byte> bytes) {
  if (!well_formed_) return malformed_credentials();
  auto answer = send(
      *agent_, {"PUT", object_url(objects_url_, key), {"authorization: " + authorization_, "if-none-match: *"}, bytes});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome == Outcome::NotFound) return fail(SyncError::Storage{fmt::format("conditional PUT {}: HTTP 404", key)});
  return *outcome == Outcome::PreconditionFailed;
}

Result<void> SyncClient::put(std::string_view key, std::span<const std::byte> bytes) {
  if (!well_formed_) return malformed_credentials();
  auto answer = send(*agent_, {"PUT", object_url(objects_url_, key), {"authorization: " + authorization_}, bytes});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  // Nothing in this request is conditional, so a 412 is as unexpected as a 404 and both are
  // errors.
  if (*outcome != Outcome::Success)
    return fail(SyncError::Storage{fmt::format("PUT {}: HTTP {}", key, answer->status)});
  return {};
}

// An absent object gives an empty optional, a stored object of zero bytes a filled one holding
// empty Bytes. A body over max_bytes is an error and is never returned cut short.
Result<std::optional<Bytes>> SyncClient::get(std::string_view key, std::size_t max_bytes) {
  if (!well_formed_) return malformed_credentials();
  HttpRequest request{"GET", object_url(objects_url_, key), {"authorization: " + authorization_}, {}, max_bytes};
  auto answer = send(*agent_, request);
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome == Outcome::NotFound) return std::optional<Bytes>();
  if (*outcome == Outcome::PreconditionFailed) return fail(SyncError::Storage{fmt::format("GET {}: HTTP 412", key)});
  if (answer->too_long)
    return fail(SyncError::Storage{fmt::format("GET {}: object larger than {} bytes", key, max_bytes)});
  const auto* first = reinterpret_cast<const std::byte*>(answer->body.data());
  return std::optional<Bytes>(Bytes(first, first + answer->body.size()));
}

Result<std::vector<Listed>> SyncClient::list(std::string_view prefix, std::optional<std::string_view> start_after) {
  if (!well_formed_) return malformed_credentials();
  auto answer = send(*agent_,
                     {"GET", listing_url(objects_url_, prefix, start_after), {"authorization: " + authorization_}});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  // The request addresses the account's whole collection, not one object, so a 404 is read as the
  // account being gone.
  if (*outcome == Outcome::NotFound) return account_gone();
  if (*outcome == Outcome::PreconditionFailed)
    return fail(SyncError::Storage{fmt::format("LIST {}: HTTP 412", prefix)});
  auto listing = read_json<Listing>(*answer);
  if (!listing) return cv::unexpected(std::move(listing).error());
  return std::move(listing->objects);
}

// A 404 counts as success, as the object is gone either way, so a delete can be repeated after a
// lost answer.
Result<void> SyncClient::delete_object(std::string_view key) {
  if (!well_formed_) return malformed_credentials();
  auto answer = send(*agent_, {"DELETE", object_url(objects_url_, key), {"authorization: " + authorization_}});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome == Outcome::PreconditionFailed) return fail(SyncError::Storage{fmt::format("DELETE {}: HTTP 412", key)});
  return {};
}

Result<std::optional<std::string>> SyncClient::revision() {
  if (!well_formed_) return malformed_credentials();
  auto answer = send(*agent_, {"GET", account_url_, {"authorization: " + authorization_}});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome == Outcome::NotFound) return account_gone();
  if (*outcome == Outcome::PreconditionFailed) return fail(SyncError::Storage{"GET account: HTTP 412"});
  auto info = read_json<AccountInfo>(*answer);
  if (!info) return cv::unexpected(std::move(info).error());
  return std::optional<std::string>(std::move(info->rev));
}

Result<Account> create_account(std::string_view base_url, Timeouts timeouts) {
  detail::HttpAgent agent(timeouts);
  auto answer = send(agent, {"POST", fmt::format("{}/v1/accounts", without_trailing_slashes(base_url)), {}});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome != Outcome::Success)
    return fail(SyncError::Storage{fmt::format("could not create a sync account: HTTP {}", answer->status)});
  auto account = read_json<Account>(*answer);
  if (!account) return cv::unexpected(std::move(account).error());
  // Checked before the account is handed out, because the calls that take credentials would refuse
  // a malformed one without sending a request.
  if (!is_well_formed(*account))
    return fail(SyncError::Storage{"bad response from the sync server: malformed account"});
  return std::move(*account);
}

// Succeeds on a 404 too: the account is already gone, which is what was asked for, whereas list()
// and revision() turn the same status into a Credentials error.
Result<void> delete_account(std::string_view base_url, const Account& credentials, Timeouts timeouts) {
  if (!is_well_formed(credentials)) return malformed_credentials();
  detail::HttpAgent agent(timeouts);
  auto answer = send(agent, {"DELETE",
                             fmt::format("{}/v1/{}", without_trailing_slashes(base_url), credentials.account),
                             {"authorization: Bearer " + credentials.token}});
  if (!answer) return cv::unexpected(std::move(answer).error());
  auto outcome = check_response(*answer);
  if (!outcome) return cv::unexpected(std::move(outcome).error());
  if (*outcome == Outcome::PreconditionFailed) return fail(SyncError::Storage{"HTTP 412"});
  return {};
}

}  // namespace cv::sync
