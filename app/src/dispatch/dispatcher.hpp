// Matches a page's command request by name, decodes its camelCase arguments
// into the body's parameters, runs the body (at once, as a task, or on the
// blocking pool, as the catalogue says) and answers exactly once.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/json/codec.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/catalogue.hpp"
#include "dispatch/command_error.hpp"
#include "kernel/app.hpp"

namespace cv::app {

// The windows whose pages may call commands.
inline constexpr std::string_view kCommandWindows[] = {kMainWindow, kNotePopup, kClipPopup};

namespace dispatch {

// How one body parameter is obtained, from its C++ type.
template <class P>
struct Param;

template <>
struct Param<App&> {
  static constexpr ParamKind kind = ParamKind::Handle;
  static constexpr TypeOf type = nullptr;
  using Slot = App*;
};
// The part of the state every module shares, and a module's own state: found through the
// handle, null until start-up has built it.
template <>
struct Param<AppState&> {
  static constexpr ParamKind kind = ParamKind::State;
  static constexpr TypeOf type = nullptr;
  using Slot = AppState*;
  static AppState* find(const App& app) { return app.state(); }
};
template <ModuleStateType S>
struct Param<S&> {
  static constexpr ParamKind kind = ParamKind::State;
  static constexpr TypeOf type = nullptr;
  using Slot = S*;
  static S* find(const App& app) { return app.state_of<S>(); }
};

template <class T>
struct JsonParam {
  static constexpr TypeOf type = type_of<T>;
  using Slot = T;
};
template <>
struct Param<bool> : JsonParam<bool> {
  static constexpr ParamKind kind = ParamKind::Bool;
};
template <>
struct Param<std::int64_t> : JsonParam<std::int64_t> {
  static constexpr ParamKind kind = ParamKind::Int64;
};
template <>
struct Param<std::uint32_t> : JsonParam<std::uint32_t> {
  static constexpr ParamKind kind = ParamKind::UInt32;
};
template <>
struct Param<std::uint16_t> : JsonParam<std::uint16_t> {
  static constexpr ParamKind kind = ParamKind::UInt16;
};
template <>
struct Param<std::string> : JsonParam<std::string> {
  static constexpr ParamKind kind = ParamKind::Text;
};
template <>
struct Param<std::optional<std::string>> : JsonParam<std::optional<std::string>> {
  static constexpr ParamKind kind = ParamKind::OptText;
};
template <>
struct Param<std::optional<std::uint32_t>> : JsonParam<std::optional<std::uint32_t>> {
  static constexpr ParamKind kind = ParamKind::OptUInt32;
};
template <>
struct Param<std::optional<std::int64_t>> : JsonParam<std::optional<std::int64_t>> {
  static constexpr ParamKind kind = ParamKind::OptInt64;
};
template <>
struct Param<std::optional<bool>> : JsonParam<std::optional<bool>> {
  static constexpr ParamKind kind = ParamKind::OptBool;
};

template <class T>
  requires json::Record<T> || json::TextEnum<T>
struct Param<T> : JsonParam<T> {
  static constexpr ParamKind kind = ParamKind::Record;
};
template <class T>
  requires json::Record<T> || json::TextEnum<T>
struct Param<std::optional<T>> : JsonParam<std::optional<T>> {
  static constexpr ParamKind kind = ParamKind::OptRecord;
};

template <class P>
using Slot = typename Param<P>::Slot;

template <class P>
decltype(auto) unslot(Slot<P>& s) {
  if constexpr (std::is_pointer_v<Slot<P>>) return *s;
  else return std::move(s);
}

template <class P>
inline constexpr bool is_json_param = (Param<P>::kind != ParamKind::Handle) && (Param<P>::kind != ParamKind::State);

// How reading one JSON parameter's member of the arguments went.
struct Member {
  enum class State { Absent, Read, Failed };
  State state = State::Absent;
  std::string error;  // the reader's text, when Failed
};

// Reads the arguments text in one pass: each member whose key is keys[i]
// (empty for a parameter that is not read from JSON) is decoded in place by
// read(i, reader); members no parameter names are skipped. A key given twice
// counts by its last value, as the page's own JSON.parse would have it. A
// value that fails its typed read keeps the reader's text in members[i] and
// the pass goes on past it, so that the first parameter in declaration order
// is the one that rejects the request; text that is not well-formed ends the
// pass and fails every JSON parameter not read by then. Arguments that are
// not an object have no members. Errors carry no position.
void read_members(std::string_view args, std::span<const std::string_view> keys, std::span<Member> members,
                  const std::function<void(std::size_t, json::Reader&)>& read);

// The rejection texts of parameters that cannot be obtained.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view error);
std::string state_not_managed(std::string_view command);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);

template <class P>
void read_into(Slot<P>& slot, json::Reader& r) {
  if constexpr (is_json_param<P>) slot = json::Codec<Slot<P>>::read(r);
}

// Parameter i of the body, by its place: decodes that member into its slot.
template <class... Args>
void read_param(std::tuple<Slot<Args>...>& slots, std::size_t i, json::Reader& r) {
  const auto each = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((I == i ? read_into<Args>(std::get<I>(slots), r) : void()), ...);
  };
  each(std::index_sequence_for<Args...>{});
}

// What decoding sees of one request.
struct Source {
  std::string_view command;
  bool bytes_payload;
  App& app;
};

// Settles one parameter after the pass: its failure text, or nothing when it
// is in its slot.
template <class P>
std::optional<std::string> obtain(const Source& src, std::string_view key, const Member& member, Slot<P>& slot) {
  constexpr ParamKind kind = Param<P>::kind;
  if constexpr (kind == ParamKind::Handle) {
    slot = &src.app;
    return std::nullopt;
  } else if constexpr (kind == ParamKind::State) {
    slot = Param<P>::find(src.app);
    if (!slot) return state_not_managed(src.command);
    return std::nullopt;
  } else {
    if (src.bytes_payload) return invalid_args(key, src.command, bytes_payload(src.command, key));
    switch (member.state) {
      case Member::State::Read: return std::nullopt;
      case Member::State::Failed: return invalid_args(key, src.command, member.error);
      case Member::State::Absent: break;
    }
    // An absent optional is none; its slot was made empty.
    if constexpr (json::is_optional<Slot<P>>::value) return std::nullopt;
    else return invalid_args(key, src.command, missing_key(src.command, key));
  }
}

// Runs the body with the decoded arguments.
template <class R, class... Args>
CommandResult<R> call(CommandResult<R> (*body)(Args...), std::tuple<Slot<Args>...>& args) {
  return std::apply([body](auto&... a) { return body(unslot<Args>(a)...); }, args);
}
template <class R, class... Args>
rt::Task<CommandResult<R>> call(rt::Task<CommandResult<R>> (*body)(Args...), std::tuple<Slot<Args>...>& args) {
  return std::apply([body](auto&... a) { return body(unslot<Args>(a)...); }, args);
}

}  // namespace dispatch

class Dispatcher {
 public:
  // `origin` is the one origin our pages are served from.
  Dispatcher(App& app, std::string origin) : app_(app), origin_(std::move(origin)) {}

  // A body answering at once or, for AsyncPool commands, run on the blocking pool.
  template <class R, class... Args>
  void add(std::string_view name, CommandResult<R> (*body)(Args...)) {
    const CommandSpec& spec = check<R, Args...>(name, false);
    entries_[std::string(name)] = [this, &spec, body](shell::CommandRequest& request) {
      auto args = decode<Args...>(request, spec);
      if (!args) return;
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
    check<R, Args...>(name, true);
    entries_[std::string(name)] = [this, body, name](shell::CommandRequest& request) {
      auto args = decode<Args...>(request, *find_command(name));
      if (!args) return;
      app_.runtime().spawn(
          [this, body, responder = request.responder, args = std::move(*args)]() mutable -> rt::Task<void> {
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
    std::string_view name;
    std::vector<ParamSpec> params;
    bool is_task;
    TypeOf answer;
  };
  const std::vector<Registered>& registered() const { return registered_; }

 private:
  template <class R, class... Args>
  const CommandSpec& check(std::string_view name, bool is_task) {
    const CommandSpec* spec = find_command(name);
    if (!spec) throw std::logic_error("command " + std::string(name) + " is not in the catalogue");
    std::vector<ParamSpec> params{ParamSpec{{}, dispatch::Param<Args>::kind, dispatch::Param<Args>::type}...};
    for (std::size_t i = 0; i < params.size() && i < spec->params.size(); ++i) params[i].key = spec->params[i].key;
    registered_.push_back({spec->name, params, is_task, type_of<R>});
    if (params != spec->params || is_task != (spec->mode == CommandMode::Async) || type_of<R> != spec->answer)
      throw std::logic_error("command " + std::string(name) + " does not match its catalogue entry");
    return *spec;
  }

  // The arguments, read from the request's text in one pass, then settled in
  // declaration order; the first that fails rejects the request.
  template <class... Args>
  std::optional<std::tuple<dispatch::Slot<Args>...>> decode(shell::CommandRequest& request, const CommandSpec& spec) {
    constexpr std::size_t n = sizeof...(Args);
    std::tuple<dispatch::Slot<Args>...> slots{};
    std::array<dispatch::Member, n> members{};
    if constexpr ((dispatch::is_json_param<Args> || ...)) {
      if (!request.bytes_payload) {
        constexpr bool json[] = {dispatch::is_json_param<Args>...};
        std::array<std::string_view, n> keys{};
        for (std::size_t i = 0; i < n; ++i)
          if (json[i]) keys[i] = spec.params[i].key;
        dispatch::read_members(request.args, keys, members, [&slots](std::size_t i, json::Reader& r) {
          dispatch::read_param<Args...>(slots, i, r);
        });
      }
    }
    const dispatch::Source src{spec.name, request.bytes_payload, app_};
    std::optional<std::string> failure;
    const auto obtain_each = [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((failure = dispatch::obtain<Args>(src, spec.params[I].key, members[I], std::get<I>(slots)), !failure) &&
             ...);
    };
    obtain_each(std::index_sequence_for<Args...>{});
    if (failure) {
      (void)request.responder.reject(json::to_json_text(*failure));
      return std::nullopt;
    }
    return slots;
  }

  template <class R, class... Args>
  void run_on_pool(shell::Responder responder, CommandResult<R> (*body)(Args...),
                   std::tuple<dispatch::Slot<Args>...> args) {
    rt::Runtime& runtime = app_.runtime();
    runtime.spawn(
        [&runtime, body, responder = std::move(responder), args = std::move(args)]() mutable -> rt::Task<void> {
          auto joined = co_await runtime.spawn_blocking([body, &args] { return dispatch::call(body, args); });
          if (!joined) answer<R>(responder, fail_with(ErrorCode::internal, joined.error().text()));
          else answer<R>(responder, std::move(*joined));
        });
  }

  template <class R>
  static void answer(const shell::Responder& responder, const CommandResult<R>& result) {
    if (!result) {
      log_worded_error(result.error());
      (void)responder.reject(command_error_to_rejection(result.error()));
    } else if constexpr (std::is_void_v<R>) {
      (void)responder.resolve(json::Text::null());
    } else {
      (void)responder.resolve(json::to_json_text(*result));
    }
  }

  App& app_;
  std::string origin_;
  std::map<std::string, std::function<void(shell::CommandRequest&)>, std::less<>> entries_;
  std::vector<Registered> registered_;
};

}  // namespace cv::app
