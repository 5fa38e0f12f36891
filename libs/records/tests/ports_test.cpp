/*
 * Checks the exact JSON text of a port entry, first with no known owner and then with its numbers
 * at their limits.
 */
#include <gtest/gtest.h>

#include "cv/records/ports.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_written;

TEST(PortsRecords, WrittenForms) {
  // Unknown owner fields become null, but an empty address list stays []. 9007199254740991 is 2^53
  // - 1, the last integer a JavaScript number holds safely.
  expect_written({
      {"port without owner", to_json(PortEntry{5173, {"127.0.0.1", "::1"}, {}, {}, {}, {}, {}, {}}),
       R"({"port":5173,"addrs":["127.0.0.1","::1"],"pid":null,"process":null,"cmdline":null,"user":null,"container":null,"started":null})"},
      {"owned port",
       to_json(PortEntry{65535, {}, 4294967295u, "node.exe", "C:\\node.exe", "DESK\\zoë", {}, 9007199254740991u}),
       R"({"port":65535,"addrs":[],"pid":4294967295,"process":"node.exe","cmdline":"C:\\node.exe","user":"DESK\\zoë","container":null,"started":9007199254740991})"},
  });
}

}  // namespace
}  // namespace cv::records
