/*
 * Checks the exact JSON text of a note, both an original and a conflict copy that carries the id
 * of another note.
 */
#include <gtest/gtest.h>

#include "cv/records/notes.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_written;

TEST(NotesRecords, WrittenForms) {
  // Line breaks and backslashes in the body are escaped, while Vietnamese letters stay as UTF-8.
  // An empty title is written as "", not null, and times may be negative.
  expect_written({
      {"untitled note",
       to_json(Note{"0190a5e2-7c3b-7000-8000-00000000000a", "", "# x\n\n- [ ] \\done", false, 1, 2, std::nullopt,
                    "0000000000002-000000-device"}),
       R"({"id":"0190a5e2-7c3b-7000-8000-00000000000a","title":"","body":"# x\n\n- [ ] \\done","pinned":false,)"
       R"("createdAt":1,"updatedAt":2,"conflictOf":null,"version":"0000000000002-000000-device"})"},
      {"conflict copy", to_json(Note{"b", "Tiêu đề", "", true, -5, 1700000000000, "a", "v"}),
       R"({"id":"b","title":"Tiêu đề","body":"","pinned":true,"createdAt":-5,"updatedAt":1700000000000,"conflictOf":"a",)"
       R"("version":"v"})"},
  });
}

}  // namespace
}  // namespace cv::records
