#include "dispatch/command_error.hpp"

#include <type_traits>
#include <variant>

namespace cv::app {

CommandError core_error_to_ipc(const core::CoreError& e) { return command_error(ErrorCode::internal, e.text()); }

CommandError ports_error_to_ipc(ports::PortsError e) {
  using P = ports::PortsError;
  const ErrorCode code = std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, P::PermissionDenied>) return ErrorCode::permission_denied;
        else if constexpr (std::is_same_v<V, P::NotFound>) return ErrorCode::not_found;
        else if constexpr (std::is_same_v<V, P::Refused>) return ErrorCode::invalid;
        else return ErrorCode::internal;
      },
      e.variant());
  return command_error(code, e.text());
}

CommandError runtimes_error_to_ipc(runtimes::RuntimesError e) {
  using R = runtimes::RuntimesError;
  const ErrorCode code = std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, R::Invalid>) return ErrorCode::invalid;
        else if constexpr (std::is_same_v<V, R::Unsupported>) return ErrorCode::unsupported;
        else if constexpr (std::is_same_v<V, R::Cancelled>) return ErrorCode::cancelled;
        else if constexpr (std::is_same_v<V, R::Failed>) return v.timed_out ? ErrorCode::timed_out : ErrorCode::failed;
        else return ErrorCode::internal;
      },
      e.variant());
  return command_error(code, e.text());
}

json::Text command_error_to_rejection(const CommandError& e) { return json::to_json_text(e); }

}  // namespace cv::app
