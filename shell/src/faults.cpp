/*
 * A mutex-guarded table of errors to answer on demand, keyed by operation and subject; hook()
 * wraps find() as a function.
 */
#include "cv/shell/faults.hpp"

namespace cv::shell {

void FaultTable::set(std::string operation, std::string subject, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(std::move(operation), std::move(subject));
  // No error means the entry is removed, so the operation works again.
  if (error) failures_.insert_or_assign(std::move(key), std::move(*error));
  else failures_.erase(key);
}

std::optional<Error> FaultTable::find(const FaultPoint& point) const {
  std::lock_guard lock(mutex_);
  // The exact subject wins; an entry set with an empty subject then covers the operation for every
  // other subject.
  for (std::string_view subject : {point.subject, std::string_view{}}) {
    auto it = failures_.find(std::make_pair(std::string(point.operation), std::string(subject)));
    if (it != failures_.end()) return it->second;
  }
  return std::nullopt;
}

FaultHook FaultTable::hook() {
  // Held weakly: a hook that outlives the table reports no fault.
  std::weak_ptr<FaultTable> weak = weak_from_this();
  return [weak](const FaultPoint& point) -> std::optional<Error> {
    if (auto table = weak.lock()) return table->find(point);
    return std::nullopt;
  };
}

}  // namespace cv::shell
