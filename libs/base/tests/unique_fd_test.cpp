/*
 * Follows who owns a file descriptor through move, release, reset and close, asking the system
 * itself whether the number is still open.
 */
#include "cv/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace cv {
namespace {

// F_GETFD changes nothing and fails on a closed number. The answer holds only while no other open
// has reused that number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsLastHolderGoesAndNeverWhatItReleased) {
  int raw = -1;
  {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    ASSERT_TRUE(fd);
    UniqueFd moved = std::move(fd);
    EXPECT_FALSE(fd);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw)) << "the holder it moved to closed it";

  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int released = kept.release();
  // The holder is empty after release, so reset must leave the descriptor open; the test then
  // closes it itself.
  kept.reset();
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

TEST(UniqueFd, CloseReportsWhatTheSystemSays) {
  UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(fd.close(), std::error_code());
  EXPECT_FALSE(fd);
  EXPECT_EQ(fd.close(), std::error_code()) << "closing nothing";
  EXPECT_EQ(UniqueFd(-1).close(), std::error_code());
  // A number that names no open descriptor.
  UniqueFd stale(1'000'000);
  EXPECT_EQ(stale.close(), std::error_code(EBADF, std::generic_category()));
}

}  // namespace
}  // namespace cv
