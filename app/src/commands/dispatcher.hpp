// Matches a page's command request by name, decodes its camelCase arguments
// into the body's parameters, runs the body (at once, as a task, or on the
// blocking pool, as the catalogue says) and answers exactly once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app.hpp"
#include "commands/catalogue.hpp"
#include "commands/command_error.hpp"
#include "config/shell_config.hpp"
#include "cv/json/codec.hpp"
#include "cv/rt/task.hpp"

namespace cv::app {

// The windows whose pages may call commands.
inline constexpr std::string_view kCommandWindows[] = {kMainWindow, kNotePopup, kClipPopup};

namespace dispatch {

// How one body parameter is obtained, from its C++ type.
template <class P>
struct Param;

// A reference parameter is held as a pointer, because decoding must be able to default-construct a
// slot after a failure and a reference has no default. unslot turns it back into a reference.
template <>
struct Param<App&> {
  static constexpr ParamKind kind = ParamKind::Handle;
  static constexpr std::string_view record = {};
  using Slot = App*;
};
template <>
struct Param<AppState&> {
  static constexpr ParamKind kind = ParamKind::State;
  static constexpr std::string_view record = {};
  using Slot = AppState*;
};

// Shared part of the parameters read from the arguments object: the slot is the value itself, and
// `record` stays empty unless a specialisation hides it with its own.
template <class T>
struct JsonParam {
  static constexpr std::string_view record = {};
  using Slot = T;
};
template <>
struct Param<bool> : JsonParam<bool> { static constexpr ParamKind kind = ParamKind::Bool; };
template <>
struct Param<std::int64_t> : JsonParam<std::int64_t> { static constexpr ParamKind kind = ParamKind::Int64; };
template <>
struct Param<std::uint32_t> : JsonParam<std::uint32_t> { static constexpr ParamKind kind = ParamKind::UInt32; };
template <>
struct Param<std::uint16_t> : JsonParam<std::uint16_t> { static constexpr ParamKind kind = ParamKind::UInt16; };
template <>
struct Param<std::string> : JsonParam<std::string> { static constexpr ParamKind kind = ParamKind::Text; };
template <>
struct Param<std::optional<std::string>> : JsonParam<std::optional<std::string>> {
  static constexpr ParamKind kind = ParamKind::OptText;
};
template <>
struct Param<std::optional<std::uint32_t>> : JsonParam<std::optional<std::uint32_t>> {
  static constexpr ParamKind kind = ParamKind::OptUInt32;
};
template <>
struct Param<std::optional<bool>> : JsonParam<std::optional<bool>> {
  static constexpr ParamKind kind = ParamKind::OptBool;
};

// Callers must pass a record or a text enumeration. The name returned is compared with the
// catalogue's `record`, so the two spellings must be the same.
template <class T>
constexpr std::string_view record_name() {
  if constexpr (json::Record<T>) return json::RecordTraits<T>::name;
  else return json::EnumTraits<T>::name;
}
// A type that is neither specialised above nor a record or text enumeration leaves Param
// undefined, so registering a body that takes it does not compile.
template <class T>
  requires json::Record<T> || json::TextEnum<T>
struct Param<T> : JsonParam<T> {
  static constexpr ParamKind kind = ParamKind::Record;
  static constexpr std::string_view record = record_name<T>();
};
template <class T>
  requires json::Record<T> || json::TextEnum<T>
struct Param<std::optional<T>> : JsonParam<std::optional<T>> {
  static constexpr ParamKind kind = ParamKind::OptRecord;
  static constexpr std::string_view record = record_name<T>();
};

template <class P>
using Slot = typename Param<P>::Slot;

// A pointer slot comes back as a reference to its object, a value slot as an rvalue. The body may
// therefore empty the value slots, and one set of arguments serves one call.
template <class P>
decltype(auto) unslot(Slot<P>& s) {
  if constexpr (std::is_pointer_v<Slot<P>>) return *s;
  else return std::move(s);
}

// What decoding sees of one request.
struct Source {
  std::string_view command;
  // Borrowed, like `app`, so a Source must not outlive the request it was made from.
  const json::Value& args;
  bool bytes_payload;
  App& app;
};

// The rejection text for a member that cannot be decoded.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view error);
std::string state_not_managed(std::string_view command);
// The member under `key`, or null when the arguments have none.
const json::Value* member(const json::Value& args, std::string_view key);

// The handle and the state come from the application whatever the request carries; other kinds
// need a JSON payload. The error is the complete rejection text, not a CommandError.
template <class P>
cv::expected<Slot<P>, std::string> obtain(const Source& src, std::string_view key) {
  constexpr ParamKind kind = Param<P>::kind;
  if constexpr (kind == ParamKind::Handle) {
    return &src.app;
  } else if constexpr (kind == ParamKind::State) {
    // The state may still be absent when a request arrives; this rejects the request before the
    // body could be given a null reference.
    if (!src.app.state()) return cv::unexpected(state_not_managed(src.command));
    return src.app.state();
  } else {
    using T = Slot<P>;
    if (src.bytes_payload)
      return cv::unexpected(invalid_args(key, src.command,
                                          "command " + std::string(src.command) + " expected a value for key " +
                                              std::string(key) + " but the IPC call used a bytes payload"));
    const json::Value* v = member(src.args, key);
    constexpr bool optional = json::is_optional<T>::value;
    // An absent key and an explicit null both give an empty optional. For a required
    // std::uint32_t, an absent key is rejected here as missing, while null goes on to from_value.
    if (!v || (optional && v->is_null())) {
      if constexpr (optional) return T{};
      else
        return cv::unexpected(invalid_args(
            key, src.command, "command " + std::string(src.command) + " missing required key " + std::string(key)));
    }
    auto decoded = json::from_value<T>(*v);
    if (!decoded) return cv::unexpected(invalid_args(key, src.command, decoded.error().text()));
    return std::move(*decoded);
  }
}

// Runs the body with the decoded arguments.
template <class R, class... Args>
CommandResult<R> call(CommandResult<R> (*body)(Args...), std::tuple<Slot<Args>...>& args) {
  return std::apply([body](auto&... a) { return body(unslot<Args>(a)...); }, args);
}
// Calling the body only creates its task; the caller has to await it. Values are moved out of
// `args` at the call, not at the await.
template <class R, class... Args>
rt::Task<CommandResult<R>> call(rt::Task<CommandResult<R>> (*body)(Args...), std::tuple<Slot<Args>...>& args) {
  return std::apply([body](auto&... a) { return body(unslot<Args>(a)...); }, args);
}

template <class R>
std::string encode(const R& r) {
  if constexpr (std::is_void_v<R>) return "null";
  else return json::to_json(r);
}

}  // namespace dispatch

// Bodies are added first, then requests are served by name. The stored entries capture `this`, so
// a dispatcher must stay at the same address once a body has been added.
class Dispatcher {
 public:
  // `origin` is the one origin our pages are served from.
  Dispatcher(App& app, std::string origin) : app_(app), origin_(std::move(origin)) {}

  // A body answering at once or, for AsyncPool commands, run on the blocking pool.
  template <class R, class... Args>
  void add(std::string_view name, CommandResult<R> (*body)(Args...)) {
    // The reference points into the catalogue's static table, so the entry can keep its address
    // for as long as it exists.
    const CommandSpec& spec = check<Args...>(name, false);
    entries_[std::string(name)] = [this, &spec, body](shell::CommandRequest& request) {
      auto args = decode<Args...>(request, spec);
      if (!args) return;
      // check has already refused an Async row for a plain function, so whatever is not Sync here
      // is AsyncPool.
      if (spec.mode == CommandMode::Sync) {
        answer<R>(request.responder, dispatch::call(body, *args));
        return;
      }
      run_on_pool<R, Args...>(request.responder, body, std::move(*args));
    };
  }

  // A body that is itself a task on the async run time.
  template <class R, class... Args>
  void add(std::string_view name, rt::Task<CommandResult<R>> (*body)(Args...)) {
    check<Args...>(name, true);
    // `name` is captured as a view and looked up again on each request, so its text must outlive
    // the entry. String literals do.
    entries_[std::string(name)] = [this, body, name](shell::CommandRequest& request) {
      auto args = decode<Args...>(request, *find_command(name));
      if (!args) return;
      // The task takes a copy of the responder and the decoded arguments themselves, so nothing in
      // it refers to `request` after this handler returns.
      app_.runtime().spawn([this, body, responder = request.responder, args = std::move(*args)]() mutable
                           -> rt::Task<void> {
        auto result = co_await dispatch::call(body, args);
        answer<R>(responder, std::move(result));
      });
    };
  }

  // The shell's command handler: false for a name it does not know (or a
  // sender it does not serve), so the shell answers "Command {} not found".
  bool operator()(shell::CommandRequest& request);

  // What the registered bodies take, as the catalogue spells it.
  struct Registered {
    // A view of the catalogue's text, not of the name passed to add.
    std::string_view name;
    std::vector<ParamSpec> params;
    bool is_task;
  };
  const std::vector<Registered>& registered() const { return registered_; }

 private:
  // Compares a body's signature with its catalogue row and throws on a difference, so a mismatch
  // shows at registration and not at a page's call. For example, ports_stop_container is a task
  // taking one std::string: its row must be Async with a single Text parameter.
  template <class... Args>
  const CommandSpec& check(std::string_view name, bool is_task) {
    const CommandSpec* spec = find_command(name);
    if (!spec) throw std::logic_error("command " + std::string(name) + " is not in the catalogue");
    std::vector<ParamSpec> params{ParamSpec{{}, dispatch::Param<Args>::kind, dispatch::Param<Args>::record}...};
    // C++ parameter names cannot be read from the signature, so the keys are copied from the row.
    // The comparison below thus tests count, order, kind and record, not the keys. The bound on
    // both sizes keeps a differing count from reading past either list.
    for (std::size_t i = 0; i < params.size() && i < spec->params.size(); ++i) params[i].key = spec->params[i].key;
    // Recorded before the comparison, so a body that fails it is listed as well.
    registered_.push_back({spec->name, params, is_task});
    if (params != spec->params || is_task != (spec->mode == CommandMode::Async))
      throw std::logic_error("command " + std::string(name) + " does not match its catalogue entry");
    return *spec;
  }

  // The arguments in declaration order; the first that fails rejects the request.
  template <class... Args>
  std::optional<std::tuple<dispatch::Slot<Args>...>> decode(shell::CommandRequest& request, const CommandSpec& spec) {
    const dispatch::Source src{spec.name, request.args, request.bytes_payload, app_};
    // Holds the first failure's text; once set, later parameters are not decoded.
    std::optional<std::string> failure;
    std::size_t index = 0;
    auto one = [&]<class P>(std::type_identity<P>) -> dispatch::Slot<P> {
      // The index advances even after a failure. It stays within the row because check made both
      // parameter counts equal.
      const std::string_view key = spec.params[index++].key;
      if (failure) return dispatch::Slot<P>{};
      auto got = dispatch::obtain<P>(src, key);
      if (!got) {
        failure = std::move(got.error());
        return dispatch::Slot<P>{};
      }
      return std::move(*got);
    };
    // Braces matter here: a braced list is evaluated left to right, while the order of function
    // arguments is unspecified. `one` relies on it to pair the first type with the first key, the
    // second with the second, and so on.
    std::tuple<dispatch::Slot<Args>...> values{one(std::type_identity<Args>{})...};
    (void)one;  // a command without parameters never calls it
    // Tested before `values` is handed out, since after a failure some slots hold only defaults,
    // including null pointers.
    if (failure) {
      (void)request.responder.reject(json::Value(*failure));
      return std::nullopt;
    }
    return values;
  }

  // A task on the run time waits for the blocking pool and then answers, so neither the UI thread
  // nor the handler waits for the body.
  template <class R, class... Args>
  void run_on_pool(shell::Responder responder, CommandResult<R> (*body)(Args...), std::tuple<dispatch::Slot<Args>...> args) {
    rt::Runtime& runtime = app_.runtime();
    runtime.spawn([&runtime, body, responder = std::move(responder), args = std::move(args)]() mutable -> rt::Task<void> {
      // The pool's function borrows `args` from the enclosing closure, so that closure must stay
      // alive until the await has finished.
      auto joined = co_await runtime.spawn_blocking([body, &args] {
        return dispatch::call(body, args);
      });
      // Two layers of failure: `joined` says whether the pool delivered a result at all, and the
      // value inside it is the body's own success or error.
      if (!joined) answer<R>(responder, fail_with("internal", joined.error().description()));
      else answer<R>(responder, std::move(*joined));
    });
  }

  // Takes exactly one branch, so one call sends one response. A body without a value resolves with
  // JSON null. What the responder itself returns is ignored.
  template <class R>
  static void answer(const shell::Responder& responder, const CommandResult<R>& result) {
    if (!result) {
      (void)responder.reject(command_error_to_rejection(result.error()));
    } else if constexpr (std::is_void_v<R>) {
      (void)responder.resolve_json("null");
    } else {
      (void)responder.resolve_json(dispatch::encode<R>(*result));
    }
  }

  App& app_;
  std::string origin_;
  // The transparent comparison lets a name be looked up without building a std::string. Adding a
  // name again replaces its entry, though registered_ gains another element.
  std::map<std::string, std::function<void(shell::CommandRequest&)>, std::less<>> entries_;
  std::vector<Registered> registered_;
};

}  // namespace cv::app
