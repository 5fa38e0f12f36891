// Backups of what the runtimes manager changes. A backup is written once and
// never replaced: two changes within the same second of the stamp keep both,
// the later one under the next free name.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string_view>

#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

// Writes `bytes` to `<prefix><stamp><suffix>` in `folder`, or when that name
// is taken to the first free one of `<prefix><stamp>-2<suffix>`, "-3"... and
// answers the path written. A new file gets `mode` less the umask.
Result<std::filesystem::path> write_backup_file(const std::filesystem::path& folder, std::string_view prefix,
                                                std::string_view stamp, std::string_view suffix, std::string_view bytes,
                                                mode_t mode = 0666);

}  // namespace cv::runtimes
