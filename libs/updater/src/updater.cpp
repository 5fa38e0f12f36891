/*
 * Supplies the Updater used without endpoints: check and install both fail at once with the same
 * no_endpoints error, touch neither network nor disk, and call none of the callbacks they are
 * given.
 */
#include "cv/updater/updater.hpp"

namespace cv::updater {

namespace {

class Unconfigured final : public Updater {
 public:
  bool configured() const override { return false; }
  Result<std::optional<Release>> check(std::stop_token) override { return fail(); }
  Result<std::filesystem::path> install(const Release&, const OnChunk&, const OnFinished&, std::stop_token) override {
    return fail();
  }

 private:
  static cv::unexpected<Error> fail() {
    return cv::unexpected(Error{ErrorKind::no_endpoints, std::string(kNoEndpointsText)});
  }
};

}  // namespace

std::shared_ptr<Updater> unconfigured_updater() { return std::make_shared<Unconfigured>(); }

}  // namespace cv::updater
