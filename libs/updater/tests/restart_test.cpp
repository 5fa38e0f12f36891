// End to end: the 0.9.0 probe, run from a temporary folder, installs the
// signed 0.9.1 probe over itself from the loopback server and execs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cv/testing/https_server.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/test_ca.hpp"
#include "read_file.hpp"
#include "signer.hpp"

namespace cv::updater {
namespace {

// The test forks, and the child becomes the old probe. An exec keeps the process id, so the single
// waitpid sees the exit status of whichever image ran last. The report file carries back either
// the new probe's account of itself or the old one's failure text.
TEST(Restart, TheOldProgramInstallsTheNewOneOverItselfAndBecomesIt) {
  auto ca = cv::testing::TestCa::make();
  ASSERT_TRUE(ca) << ca.error();
  auto certificate = ca->issue({{"localhost"}, {"127.0.0.1"}});
  ASSERT_TRUE(certificate);
  auto server = cv::testing::LoopbackHttpsServer::start(*certificate);
  ASSERT_TRUE(server);
  const std::string old_image = read_file(CV_PROBE_OLD);
  const std::string new_image = read_file(CV_PROBE_NEW);
  (*server)->answer("/probe-0.9.1", {200, new_image, "application/octet-stream"});
  const test::Signer signer;

  cv::testing::TempDir dir;
  const auto program = dir.path() / "probe";
  // A copy, because the probe installs over the path /proc/self/exe gives it, which must not be
  // the built binary.
  std::filesystem::copy_file(CV_PROBE_OLD, program);
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const auto report = dir.path() / "report";
  // The probe reads these by position, 1 to 5, and exits with 2 unless there are six with the
  // program path.
  const std::vector<std::string> args = {program.string(),
                                         (*server)->base_address() + "/probe-0.9.1",
                                         signer.sign(new_image, "ED", "version:0.9.1"),
                                         signer.public_key_file(),
                                         ca->certificate_file().string(),
                                         report.string()};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(report);
  std::string expected = "version 0.9.1\n";
  for (std::size_t i = 1; i < args.size(); ++i) expected += "arg " + args[i] + "\n";
  // Just the standard three: the old probe's dup(1) opened a further descriptor, which would show
  // up here if it outlived the exec.
  expected += "fd 0\nfd 1\nfd 2\n";
  EXPECT_EQ(read_file(report), expected);
  EXPECT_EQ(read_file(program), new_image);
  // The replaced image has to remain beside the new one.
  EXPECT_EQ(read_file(dir.path() / "probe.old"), old_image);
}

}  // namespace
}  // namespace cv::updater
