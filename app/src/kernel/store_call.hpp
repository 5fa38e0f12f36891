// One store call of a command body: the areas that keep their rows in the
// shared database run their store functions through it.
#pragma once

#include <type_traits>
#include <utility>

#include "cv/core/db.hpp"
#include "dispatch/command_error.hpp"
#include "kernel/state.hpp"

namespace cv::app {

// Runs `body` on the connection under the database lock, which is released
// when this returns, before anything is announced. A failure of the store
// becomes the command's through `to_ipc`.
template <class ToIpc, class F>
auto with_store_connection(AppState& state, ToIpc to_ipc, F&& body)
    -> CommandResult<typename decltype(body(std::declval<core::Connection&>()))::value_type> {
  auto guard = core::lock_connection(state.db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  auto result = body(guard->connection());
  if (!result) return cv::unexpected(to_ipc(result.error()));
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) return {};
  else return std::move(*result);
}

}  // namespace cv::app
