/*
 * Fixes the JSON text of the sync records in both directions. The reading table sends input
 * through read_back, which folds a success or an error into one string, so accepted forms and
 * exact error messages are compared alike. The writing tests compare the complete compact text,
 * member order included, and the last test sends difficult characters through both directions. A
 * changed member name, default or error wording shows up here as a text difference.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cv/sync/keyring.hpp"
#include "cv/sync/records.hpp"

namespace cv::sync {
namespace {

// A document read as a record: its compact form written back, or the error.
template <class T>
std::string read_back(std::string_view text) {
  // Writing the record back makes defaults visible, such as a left-out title that returns as "".
  // The prefix "read " keeps a success from being mistaken for an error text.
  auto r = json::from_json<T>(text);
  return r ? "read " + json::to_json(*r) : r.error().text();
}

// The function member holds one instantiation of read_back, which lets a single table cover
// records of different types.
struct ReadCase {
  const char* name;
  std::function<std::string(std::string_view)> read;
  std::string input;
  std::string expected;
};

// Already in the compact form with each optional member spelled out as null, so reading and
// writing it must give back the same characters.
const std::string kOp = R"({"id":"n1","hlc":"h1","baseHlc":null,"title":"t","body":"b","pinned":false,)"
                        R"("createdAt":1,"updatedAt":2,"deletedAt":null,"conflictOf":null})";

// Unknown members are skipped, but a missing required member or a record member given twice is an
// error. A map is different: when a snapshot names device "b" twice, the later cursor wins.
// Left-out optional members read as null and a left-out title as empty, yet an explicit null title
// fails because only absence selects the default.
TEST(SyncRecords, ReadingFollowsTheRecordRules) {
  // Number errors depend on how far out of range the value is. 4294967296 is one above the u32
  // maximum but still an integer, so it is an invalid value, and so is -1 for the unsigned seq.
  // 18446744073709551616 no longer fits 64 bits, is taken as a floating point number and is
  // therefore an invalid type. A missing member is reported at the closing brace: {"account":"a"}
  // has 15 characters, hence column 15.
  const ReadCase cases[] = {
      {"an extra member of an account is skipped", read_back<Account>, R"({"account":"a","created":17,"token":"t"})",
       R"(read {"account":"a","token":"t"})"},
      {"an account without token fails naming it", read_back<Account>, R"({"account":"a"})",
       "missing field `token` at line 1 column 15"},
      {"a token given twice fails", read_back<Account>, R"({"account":"a","token":"t","token":"u"})",
       "duplicate field `token` at line 1 column 35"},
      {"keys are case-sensitive", read_back<Account>, R"({"account":"a","Token":"t"})",
       "missing field `token` at line 1 column 27"},
      {"an account is an object, never a sequence", read_back<Account>, R"(["a","t"])",
       "invalid type: sequence, expected struct Account at line 1 column 0"},
      {"a numeric rev is an invalid type", read_back<AccountInfo>, R"({"rev":5})",
       "invalid type: integer `5`, expected a string at line 1 column 8"},
      {"a listed object without uploaded fails the listing", read_back<Listing>,
       R"({"objects":[{"key":"v1/a","uploaded":1},{"key":"v1/b"}]})", "missing field `uploaded` at line 1 column 54"},
      {"a listing keeps the service's order", read_back<Listing>,
       R"({"objects":[{"key":"v1/b","uploaded":2},{"key":"v1/a","uploaded":-1}]})",
       R"(read {"objects":[{"key":"v1/b","uploaded":2},{"key":"v1/a","uploaded":-1}]})"},
      {"objects must be a sequence", read_back<Listing>, R"({"objects":{}})",
       "invalid type: map, expected a sequence at line 1 column 11"},
      {"an error body", read_back<ErrorBody>, R"({"error":"quota exceeded"})", R"(read {"error":"quota exceeded"})"},
      {"a keyring of version 2 reads", read_back<Keyring>,
       R"({"version":2,"kdf":{"memoryKib":8,"iterations":1,"parallelism":1},"salt":"s","wrappedByPassphrase":"p","wrappedByRecovery":"r"})",
       R"(read {"version":2,"kdf":{"memoryKib":8,"iterations":1,"parallelism":1},"salt":"s","wrappedByPassphrase":"p","wrappedByRecovery":"r"})"},
      {"a keyring followed by a line feed reads", read_back<KdfParams>,
       "{\"memoryKib\":8,\"iterations\":1,\"parallelism\":1}\n",
       R"(read {"memoryKib":8,"iterations":1,"parallelism":1})"},
      {"a keyring followed by other text fails", read_back<KdfParams>,
       "{\"memoryKib\":8,\"iterations\":1,\"parallelism\":1}\nx", "trailing characters at line 2 column 1"},
      {"memoryKib beyond u32 is an invalid value", read_back<KdfParams>,
       R"({"memoryKib":4294967296,"iterations":1,"parallelism":1})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
      {"a note without title reads with an empty one", read_back<notes::NoteOp>,
       R"({"id":"n","hlc":"h","body":"b","pinned":true,"createdAt":1,"updatedAt":2})",
       R"(read {"id":"n","hlc":"h","baseHlc":null,"title":"","body":"b","pinned":true,"createdAt":1,"updatedAt":2,"deletedAt":null,"conflictOf":null})"},
      {"a null title fails", read_back<notes::NoteOp>,
       R"({"id":"n","hlc":"h","title":null,"body":"b","pinned":true,"createdAt":1,"updatedAt":2})",
       "invalid type: null, expected a string at line 1 column 32"},
      {"null optional members read as none", read_back<notes::NoteOp>, kOp, "read " + kOp},
      {"optional members may be given", read_back<notes::NoteOp>,
       R"({"id":"n","hlc":"h","baseHlc":"h0","body":"b","pinned":false,"createdAt":1,"updatedAt":2,"deletedAt":3,"conflictOf":"m"})",
       R"(read {"id":"n","hlc":"h","baseHlc":"h0","title":"","body":"b","pinned":false,"createdAt":1,"updatedAt":2,"deletedAt":3,"conflictOf":"m"})"},
      {"pinned as 1 fails", read_back<notes::NoteOp>,
       R"({"id":"n","hlc":"h","body":"b","pinned":1,"createdAt":1,"updatedAt":2})",
       "invalid type: integer `1`, expected a boolean at line 1 column 41"},
      {"createdAt as 1.0 fails", read_back<notes::NoteOp>,
       R"({"id":"n","hlc":"h","body":"b","pinned":true,"createdAt":1.0,"updatedAt":2})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 60"},
      {"a batch with seq -1 is an invalid value", read_back<Batch>, R"({"device":"d","seq":-1,"ops":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 22"},
      {"a batch with seq beyond 64 bits is an invalid type", read_back<Batch>,
       R"({"device":"d","seq":18446744073709551616,"ops":[]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 40"},
      {"the greatest seq reads", read_back<Batch>, R"({"device":"d","seq":18446744073709551615,"ops":[]})",
       R"(read {"device":"d","seq":18446744073709551615,"ops":[]})"},
      {"an op of a batch is an object", read_back<Batch>, R"({"device":"d","seq":1,"ops":[["n"]]})",
       "invalid type: sequence, expected struct NoteOp at line 1 column 29"},
      {"a batch is an object", read_back<Batch>, R"("d")",
       "invalid type: string \"d\", expected struct Batch at line 1 column 3"},
      {"a snapshot keeps the later cursor of a device named twice", read_back<Snapshot>,
       R"({"createdBy":"d","cursors":{"b":"v1/log/b/1","a":"v1/log/a/1","b":"v1/log/b/2"},"ops":[]})",
       R"(read {"createdBy":"d","cursors":{"a":"v1/log/a/1","b":"v1/log/b/2"},"ops":[]})"},
      {"cursors must be a map", read_back<Snapshot>, R"({"createdBy":"d","cursors":[],"ops":[]})",
       "invalid type: sequence, expected a map at line 1 column 27"},
      {"a cursor value is text", read_back<CursorMap>, R"({"a":1})",
       "invalid type: integer `1`, expected a string at line 1 column 6"},
      {"the snapshot setting holds a quoted key", read_back<std::string>, R"("v1/snapshots/x")",
       R"(read "v1/snapshots/x")"},
      {"a snapshot setting without quotes fails", read_back<std::string>, "v1/snapshots/x",
       "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.name;
}

// The written form has no blanks between tokens, and empty optional members appear as null instead
// of being left out.
TEST(SyncRecords, CompactWrittenForms) {
  notes::NoteOp op{"n", "h", std::nullopt, "", "line\nt\tq\"\x01", false, 1, 2, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_json(op),
            R"({"id":"n","hlc":"h","baseHlc":null,"title":"","body":"line\nt\tq\"\u0001","pinned":false,)"
            R"("createdAt":1,"updatedAt":2,"deletedAt":null,"conflictOf":null})");
  EXPECT_EQ(json::to_json(Batch{"d", 1, {}}), R"({"device":"d","seq":1,"ops":[]})");
  // An empty list of ops has to survive the round trip, since a batch without notes is still a
  // valid batch.
  EXPECT_EQ(json::from_json<Batch>(json::to_json(Batch{"d", 1, {}})).value(), (Batch{"d", 1, {}}));
  // Inserted out of order on purpose: the text lists the devices in byte order, where the capital
  // in "Alpha" comes before the small letters of "beta" and "zeta". Equal cursors therefore give
  // equal text whatever the order of insertion.
  CursorMap cursors;
  cursors["zeta"] = "v1/log/zeta/1";
  cursors["Alpha"] = "v1/log/Alpha/3";
  cursors["beta"] = "v1/log/beta/2";
  EXPECT_EQ(json::to_json(Snapshot{"d", cursors, {op}}),
            R"({"createdBy":"d","cursors":{"Alpha":"v1/log/Alpha/3","beta":"v1/log/beta/2","zeta":"v1/log/zeta/1"},)"
            R"("ops":[)" +
                json::to_json(op) + "]}");
  EXPECT_EQ(json::to_json(Snapshot{"d", {}, {}}), R"({"createdBy":"d","cursors":{},"ops":[]})");
  // updatedAt is signed and may be negative, here -1.
  EXPECT_EQ(json::to_json(DeviceRecord{"d", "desk", 7, -1}),
            R"({"deviceId":"d","name":"desk","lastSeq":7,"updatedAt":-1})");
}

TEST(SyncRecords, NoteTextWithEveryControlCharacterRoundTrips) {
  std::string body;
  // Appending one character at a time gets the zero byte into the string. Built from a plain
  // literal, the text would end at that byte.
  for (int c = 0; c < 0x20; ++c) body += static_cast<char>(c);
  // DEL, a two-byte UTF-8 letter, a backslash and a slash: of these only the backslash needs an
  // escape.
  body += "\x7f\xc3\xa9\\/";
  const notes::NoteOp op{"n", "h", "b", "t\x1f", body, true, -1, 0, 5, "c"};
  const std::string text = json::to_json(op);
  EXPECT_NE(text.find(R"(\u0000\u0001)"), std::string::npos);
  EXPECT_NE(text.find(R"(\b\t\n\u000b\f\r\u000e)"), std::string::npos);
  EXPECT_NE(text.find("\"t\\u001f\""), std::string::npos);
  EXPECT_NE(text.find("\x7f\xc3\xa9\\\\/"), std::string::npos) << "DEL and non-ASCII go as they are";
  // Comparing whole records also covers the negative and zero times and the optional members that
  // hold a value.
  EXPECT_EQ(json::from_json<notes::NoteOp>(text).value(), op);
}

}  // namespace
}  // namespace cv::sync
