/*
 * Asks for the command that would install mise, once with mise present and once without, and
 * expects a refusal with its own error kind and reason each time.
 */
#include "mise_installer.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(MiseInstaller, InstallingMiseIsRefusedEitherWay) {
  System with_mise;
  with_mise.mise_present = true;
  EXPECT_EQ(
      mise_installer_command(with_mise),
      cv::unexpected(RuntimesError(RuntimesError::Invalid{"mise is already installed", Refusal::ManagerPresent})));
  const System without;
  EXPECT_EQ(mise_installer_command(without),
            cv::unexpected(RuntimesError(
                RuntimesError::Unsupported{"cannot install mise on this platform", Refusal::ManagerUnsupported})));
  // The cards must agree with that refusal and offer no installer.
  for (const auto& card : list_runtimes(without)) EXPECT_EQ(card.install_manager, std::nullopt) << card.id;
}

}  // namespace
}  // namespace cv::runtimes
