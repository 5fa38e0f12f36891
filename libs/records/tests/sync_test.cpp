/*
 * Pins the JSON text of the sync status in several states, of the report nested in it, and of the
 * codes given at setup.
 */
#include <gtest/gtest.h>

#include "cv/records/sync.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_written;

TEST(SyncRecords, WrittenForms) {
  // The last count is the largest unsigned 64-bit value, so the output must keep all 20 digits.
  const SyncReport report{3, 2, 1, false, 0, 18446744073709551615u};
  // The status initializers stop at keyring; the two members after it come from their defaults and
  // are written as null and []. A missing report is null as a whole, while a present one is nested
  // with its zero and false values kept. The / and + in the sync code are not escaped.
  expect_written({
      {"state only", to_json(SyncStatus{"disabled", {}, {}, {}, {}, {}, {}}),
       R"({"state":"disabled","lastSyncAt":null,"lastError":null,"lastReport":null,"account":null,"notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"removed setup", to_json(SyncStatus{"disabled", {}, {}, {}, {}, "bucket_removed", {}}),
       R"({"state":"disabled","lastSyncAt":null,"lastError":null,"lastReport":null,"account":null,"notice":"bucket_removed","keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"after a run", to_json(SyncStatus{"idle", 1700000000000, "offline: timed out", report, "acct-1", {}, {}}),
       R"({"state":"idle","lastSyncAt":1700000000000,"lastError":"offline: timed out","lastReport":)"
       R"({"pulled":3,"pushed":2,"conflicts":1,"compacted":false,"picturesPulled":0,"picturesPushed":18446744073709551615},)"
       R"("account":"acct-1","notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"a keyring whose prompt was dismissed",
       to_json(SyncStatus{"keyring", {}, "could not read OS keyring: dismissed", {}, "acct-1", {}, "cancelled"}),
       R"({"state":"keyring","lastSyncAt":null,"lastError":"could not read OS keyring: dismissed","lastReport":null,)"
       R"("account":"acct-1","notice":null,"keyring":"cancelled","lastErrorKind":null,"waitingFrom":[]})"},
      {"setup", to_json(SyncSetup{"CV1-abc/def+", "AAAA-BBBB"}),
       R"({"syncCode":"CV1-abc/def+","recoveryKey":"AAAA-BBBB"})"},
  });
}

}  // namespace
}  // namespace cv::records
