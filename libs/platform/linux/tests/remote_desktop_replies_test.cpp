// The readers of the RemoteDesktop portal's answers, each with a table of malformed answers: a
// form the portal should not send is a failure with its reason, never a crash or a guess.
#include <gtest/gtest.h>

#include <string>

#include "cv/platform/linux/remote_desktop_portal.hpp"

namespace cv::platform::linux_desktop {
namespace {

// The answer in GVariant's text form, as the bus would hand it over; none for the null answer.
Variant parsed(const char* text) {
  // A null row stays null, so the reader under test is handed a null pointer, its form of no
  // answer.
  if (text == nullptr) return nullptr;
  GError* error = nullptr;
  // Without a given type the parser infers one from the text: a bare 0 becomes a signed int32, so
  // unsigned values need the uint32 prefix. An empty dictionary has nothing to infer from and
  // needs its @a{sv} annotation.
  GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  if (value == nullptr) {
    // Recorded as a failure of its own, because the null returned below looks like a missing
    // answer: a typo in a row that expects an error could otherwise pass unnoticed.
    ADD_FAILURE() << text << ": " << error->message;
    g_error_free(error);
    return nullptr;
  }
  return Variant(g_variant_ref_sink(value));
}

// Flattens a reader's result into one string, so that a table row can state either a value or a
// failure and a single comparison checks both.
template <class T>
std::string outcome(const cv::expected<T, std::string>& read) {
  if (!read) return "error: " + read.error();
  // The branches must be chosen at compile time: std::to_string does not accept a string, so an
  // ordinary if would not compile for both types. Another type gives "?", which matches no row.
  if constexpr (std::is_same_v<T, std::string>) return *read;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return std::to_string(*read);
  else return "?";
}

// One row of a table. The expected text is spelled as outcome() spells it, with "error: " before a
// failure's reason.
struct Case {
  const char* name;
  const char* answer;  // GVariant text; null: no answer at all
  std::string read;
};

// The type is judged before the content: a text with a proper request path is still refused for
// not being an object path, while a real object path under session/ passes the type check and
// fails on its place. The comma before the closing parenthesis makes a tuple of one element.
TEST(PortalReplies, ARequestIsNamedByAPathAmongThePortalsRequests) {
  const Case cases[] = {
      {"the path", "(objectpath '/org/freedesktop/portal/desktop/request/1_9/corvantis1',)",
       "/org/freedesktop/portal/desktop/request/1_9/corvantis1"},
      {"no answer", nullptr, "error: the portal answered a request with something other than its path"},
      {"a text, not a path", "('/org/freedesktop/portal/desktop/request/1_9/t',)",
       "error: the portal answered a request with something other than its path"},
      {"two paths", "(objectpath '/a', objectpath '/b')",
       "error: the portal answered a request with something other than its path"},
      {"a path elsewhere", "(objectpath '/org/freedesktop/portal/desktop/session/1_9/t',)",
       "error: the portal named a request outside its request objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsed answer is a temporary that lives to the end of this full expression, so the raw
    // pointer stays valid while the reader runs and its result is turned into text.
    EXPECT_EQ(outcome(read_request_path(parsed(c.answer).get())), c.read);
  }
}

// A row's expected text is the code, a space and the keys of the results: code 0 with the key
// devices reads "0 devices", and code 1 with an empty dictionary reads "1 ", its trailing space
// included.
TEST(PortalReplies, AResponseIsACodeAndADictionary) {
  const Case cases[] = {
      {"done", "(uint32 0, @a{sv} {'devices': <uint32 1>})", "0 devices"},
      {"cancelled, no results", "(uint32 1, @a{sv} {})", "1 "},
      {"no answer", nullptr, "error: the portal's answer is not a code with results"},
      {"a signed code", "(0, @a{sv} {})", "error: the portal's answer is not a code with results"},
      {"the code alone", "(uint32 0,)", "error: the portal's answer is not a code with results"},
      {"results of text", "(uint32 0, @a{ss} {'devices': '1'})",
       "error: the portal's answer is not a code with results"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer is released at the end of this statement, but its results are walked further
    // down, so the response must hold a reference of its own to them.
    const auto read = read_response(parsed(c.answer).get());
    std::string got;
    if (!read) {
      got = "error: " + read.error();
    } else {
      got = std::to_string(read->code) + " ";
      GVariantIter iter;
      g_variant_iter_init(&iter, read->results.get());
      const char* key = nullptr;
      GVariant* value = nullptr;
      // The & borrows the key from the dictionary, so it must not be freed. The value arrives as a
      // new reference on each round and has to be released in the loop.
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        got += key;
        g_variant_unref(value);
      }
    }
    EXPECT_EQ(got, c.read);
  }
}

// The handle is accepted both as a text and as an object path, with the same result. The row with
// the empty element begins with the right prefix, so comparing the prefix alone would let it
// through.
TEST(PortalReplies, ASessionIsOneOfThePortalsSessionObjects) {
  const Case cases[] = {
      {"as a text", "{'session_handle': <'/org/freedesktop/portal/desktop/session/1_9/s1'>}",
       "/org/freedesktop/portal/desktop/session/1_9/s1"},
      {"as a path", "{'session_handle': <objectpath '/org/freedesktop/portal/desktop/session/1_9/s1'>}",
       "/org/freedesktop/portal/desktop/session/1_9/s1"},
      {"no results", nullptr, "error: the portal's results are not a dictionary"},
      {"no session", "@a{sv} {}", "error: the portal made no session"},
      {"a number", "{'session_handle': <uint32 7>}", "error: the portal's session is not named by a path"},
      {"a text that is no path", "{'session_handle': <'session 1'>}",
       "error: the portal named a session outside its session objects"},
      {"a path elsewhere", "{'session_handle': <'/org/freedesktop/portal/desktop'>}",
       "error: the portal named a session outside its session objects"},
      {"a path with an empty element", "{'session_handle': <'/org/freedesktop/portal/desktop/session//s'>}",
       "error: the portal named a session outside its session objects"},
      {"not a dictionary", "('session_handle',)", "error: the portal's results are not a dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read_session_handle(parsed(c.answer).get())), c.read);
  }
}

TEST(PortalReplies, AStartSaysTheDevicesAndMayHandBackAToken) {
  // The two tokens sit on either side of the limit: one of exactly kRestoreTokenLimit characters
  // is accepted, one character more is refused.
  const std::string long_token(kRestoreTokenLimit + 1, 'x');
  const std::string longest_token(kRestoreTokenLimit, 'x');
  const std::string too_long = "{'devices': <uint32 1>, 'restore_token': <'" + long_token + "'>}";
  const std::string longest = "{'devices': <uint32 1>, 'restore_token': <'" + longest_token + "'>}";
  // Holds its answer as a std::string, since two of the answers are put together at run time from
  // the long tokens.
  struct StartCase {
    const char* name;
    std::string answer;
    std::string read;
  };
  const StartCase cases[] = {
      {"the keyboard", "{'devices': <uint32 1>}", "devices 1"},
      {"keyboard and pointer, with a token", "{'devices': <uint32 3>, 'restore_token': <'8d6b-1f'>}",
       "devices 3 token 8d6b-1f"},
      {"the longest token", longest, "devices 1 token of " + std::to_string(kRestoreTokenLimit)},
      {"no devices said", "@a{sv} {}", "error: the portal did not say which devices it gave"},
      {"devices as text", "{'devices': <'1'>}", "error: the portal did not say which devices it gave"},
      {"a token that is a number", "{'devices': <uint32 1>, 'restore_token': <uint32 5>}",
       "error: the portal's restore token is not a text"},
      {"an empty token", "{'devices': <uint32 1>, 'restore_token': <''>}",
       "error: the portal's restore token is empty or too long"},
      {"a token too long", too_long, "error: the portal's restore token is empty or too long"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_start_results(parsed(c.answer.c_str()).get());
    std::string got;
    if (!read) got = "error: " + read.error();
    else {
      got = "devices " + std::to_string(read->devices);
      // A token over 100 characters is shown by its length, which keeps a failure message
      // readable. The row with the longest token expects this short form, so it relies on
      // kRestoreTokenLimit being above 100.
      if (read->restore_token)
        got += read->restore_token->size() > 100 ? " token of " + std::to_string(read->restore_token->size())
                                                 : " token " + *read->restore_token;
    }
    EXPECT_EQ(got, c.read);
  }
  // Checked outside the table because a std::string answer cannot stand for null.
  EXPECT_EQ(read_start_results(nullptr).error(), "the portal's results are not a dictionary");
}

// The number must be boxed in a variant and unsigned: (<uint32 2>,) gives 2, (uint32 2,) lacks the
// box, and in (<2>,) the box holds a signed number.
TEST(PortalReplies, APropertyIsAnUnsignedNumberInAValue) {
  const Case cases[] = {
      {"a version", "(<uint32 2>,)", "2"},
      {"no answer", nullptr, "error: the portal's property answer is not a value"},
      {"not boxed", "(uint32 2,)", "error: the portal's property answer is not a value"},
      {"a signed number", "(<2>,)", "error: the portal's property is not a number"},
      {"a text", "(<'2'>,)", "error: the portal's property is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read_uint_property(parsed(c.answer).get())), c.read);
  }
}

// The leading colon is dropped and each dot becomes an underscore, so :1.42 turns into 1_42, the
// form of the element after request/ in the paths above. An empty result means the name cannot be
// used.
TEST(PortalReplies, ARequestPathNamesTheConnectionAsThePortalDoes) {
  EXPECT_EQ(request_path_sender(":1.42"), "1_42");
  EXPECT_EQ(request_path_sender(":1.42.7"), "1_42_7");
  EXPECT_EQ(request_path_sender("org.example.App"), "") << "a well-known name is no unique name";
  EXPECT_EQ(request_path_sender(":"), "");
  EXPECT_EQ(request_path_sender(""), "");
  EXPECT_EQ(request_path_sender(":1.4/2"), "") << "nothing that would leave its path element";
}

}  // namespace
}  // namespace cv::platform::linux_desktop
