// The contract between the native commands and the web pages' fakes of them. A test calls a
// command through the real dispatcher in a realistic state and compares the shape of its
// answer with the recorded one in ui/tests/contract/<area>.json; ui/tests/contract/fakes.test.ts
// holds the pages' fakes to the same files. With CV_RECORD_CONTRACT=1 the tests write the
// files instead.
//
// A fixture entry is {"args", "nullable", "answer"} or {"args", "nullable", "rejected"}. The
// shape rule, the same on both sides:
//  - the JSON types agree: null, boolean, number, string, array or object;
//  - an object has exactly the fixture's keys;
//  - every element of an array has the shape of the fixture array's first element, and an
//    empty array in the fixture matches only an empty array;
//  - null matches null; at a path the entry lists as nullable (the answer record's
//    std::optional members, written "$" for the answer itself, ".key" for a member and "[]"
//    for any element) the answer may also be null where the fixture has a value, and anything
//    where the fixture has null.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "cv/file_io.hpp"
#include "cv/json/codec.hpp"
#include "cv/json/value.hpp"

namespace cv::app::test {

// ---------------------------------------------------------------- nullable paths of a type

template <class T>
struct NullablePaths {
  static void add(const std::string&, std::vector<std::string>&) {}
};
template <class T>
struct NullablePaths<std::optional<T>> {
  static void add(const std::string& path, std::vector<std::string>& out) {
    out.push_back(path);
    NullablePaths<T>::add(path, out);
  }
};
template <class T>
struct NullablePaths<std::vector<T>> {
  static void add(const std::string& path, std::vector<std::string>& out) { NullablePaths<T>::add(path + "[]", out); }
};
template <json::Record T>
struct NullablePaths<T> {
  static void add(const std::string& path, std::vector<std::string>& out) {
    std::apply(
        [&](const auto&... f) {
          (NullablePaths<std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>>::add(
               path + "." + std::string(f.key), out),
           ...);
        },
        json::RecordTraits<T>::fields());
  }
};

// Where an answer of type T may be null.
template <class T>
std::vector<std::string> nullable_paths() {
  std::vector<std::string> out;
  NullablePaths<T>::add("$", out);
  return out;
}

// ---------------------------------------------------------------- the shape rule

inline std::string json_type(const json::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

// `pattern` is `path` with "[]" for each index, as the nullable paths are written.
inline void shape_differences(const json::Value& fixture, const json::Value& answer,
                              const std::set<std::string>& nullable, const std::string& path,
                              const std::string& pattern, std::vector<std::string>& out) {
  if (answer.is_null() && fixture.is_null()) return;
  if ((answer.is_null() || fixture.is_null()) && nullable.contains(pattern)) return;
  if (json_type(fixture) != json_type(answer)) {
    out.push_back(path + ": " + json_type(fixture) + " in the fixture, " + json_type(answer) + " in the answer");
    return;
  }
  if (fixture.is_object()) {
    for (auto it = fixture.begin(); it != fixture.end(); ++it) {
      if (!answer.contains(it.key())) out.push_back(path + ": no key " + it.key() + " in the answer");
      else shape_differences(*it, answer[it.key()], nullable, path + "." + it.key(), pattern + "." + it.key(), out);
    }
    for (auto it = answer.begin(); it != answer.end(); ++it)
      if (!fixture.contains(it.key())) out.push_back(path + ": key " + it.key() + " is not in the fixture");
  } else if (fixture.is_array()) {
    if (fixture.empty() && !answer.empty()) {
      out.push_back(path + ": an empty array in the fixture, " + std::to_string(answer.size()) +
                    " elements in the answer");
      return;
    }
    for (std::size_t i = 0; i < answer.size(); ++i)
      shape_differences(fixture[0], answer[i], nullable, path + "[" + std::to_string(i) + "]", pattern + "[]", out);
  }
}

// One line per difference, each naming its path ("$[0].conflictOf").
inline std::vector<std::string> shape_differences(const json::Value& fixture, const json::Value& answer,
                                                  const std::vector<std::string>& nullable) {
  std::vector<std::string> out;
  shape_differences(fixture, answer, std::set<std::string>(nullable.begin(), nullable.end()), "$", "$", out);
  return out;
}

// ---------------------------------------------------------------- one area's fixture file

// Records the commands of one area as they are called and, when it goes, compares them with
// ui/tests/contract/<area>.json or (CV_RECORD_CONTRACT=1) writes that file.
class ContractFile {
 public:
  // "ok <json>" or "rejected <json>", as test::call_command answers.
  using Call = std::function<std::string(std::string_view, std::string)>;
  // Changes values that differ from run to run (a port, a pid) to fixed ones before they are
  // written: it gets {"args", "answer"} or {"args", "rejected"}. Shapes are compared as they came.
  using Steady = std::function<void(json::Value&)>;

  ContractFile(std::string area, Call call) : area_(std::move(area)), call_(std::move(call)) {}
  ~ContractFile() { finish(); }
  ContractFile(const ContractFile&) = delete;
  ContractFile& operator=(const ContractFile&) = delete;

  // Calls the command, which must answer a value of type T; its answer as it came.
  template <class T>
  json::Value answer(std::string_view command, std::string args = "{}", Steady steady = {}) {
    return record(command, std::move(args), nullable_paths<T>(), true, std::move(steady));
  }
  // Calls the command, which must reject the call; the error it answered.
  json::Value rejection(std::string_view command, std::string args) {
    return record(command, std::move(args), {}, false, {});
  }
  // A text that differs from run to run (a temporary folder, a random id, a secret) is written as `fixed`.
  void steady_text(std::string changing, std::string fixed) {
    if (changing.empty()) return;
    texts_.emplace_back(std::move(changing), std::move(fixed));
    // A longer text goes first: a folder inside the temporary one keeps its own name.
    std::stable_sort(texts_.begin(), texts_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }

 private:
  struct Entry {
    std::string command;
    std::vector<std::string> nullable;
    json::Value kept;  // {"args", "answer"} or {"args", "rejected"}, made steady
    json::Value came;  // the answer or error as it came
  };

  std::string file_name() const { return "ui/tests/contract/" + area_ + ".json"; }

  json::Value record(std::string_view command, std::string args, std::vector<std::string> nullable, bool answers,
                     Steady steady) {
    const std::string got = call_(command, args);
    const std::string_view expected = answers ? "ok " : "rejected ";
    if (!got.starts_with(expected)) {
      ADD_FAILURE() << command << " " << args << " was to " << (answers ? "answer" : "be rejected") << ", it came back "
                    << got;
      return nullptr;
    }
    json::Value value = json::Value::parse(got.substr(expected.size()));
    json::Value kept = {{"args", json::Value::parse(args)}, {answers ? "answer" : "rejected", value}};
    if (steady) steady(kept);
    entries_.push_back({std::string(command), std::move(nullable), std::move(kept), value});
    return value;
  }

  void make_steady(json::Value& v) const {
    if (v.is_string()) {
      std::string text = v.get<std::string>();
      for (const auto& [changing, fixed] : texts_)
        for (std::size_t at = text.find(changing); at != std::string::npos; at = text.find(changing, at + fixed.size()))
          text.replace(at, changing.size(), fixed);
      v = text;
    } else if (v.is_structured()) {
      for (auto& element : v) make_steady(element);
    }
  }

  json::Value as_file() const {
    json::Value file = json::Value::object();
    for (const Entry& e : entries_) {
      const bool answered = e.kept.contains("answer");
      json::Value entry = {{"args", e.kept["args"]}, {"nullable", e.nullable}};
      entry[answered ? "answer" : "rejected"] = e.kept[answered ? "answer" : "rejected"];
      make_steady(entry);
      file[e.command] = std::move(entry);
    }
    return file;
  }

  void finish() {
    const std::filesystem::path path = std::filesystem::path(CV_SOURCE_DIR) / file_name();
    const json::Value recorded = as_file();
    const char* record = std::getenv("CV_RECORD_CONTRACT");
    if (record && std::string_view(record) == "1") {
      std::filesystem::create_directories(path.parent_path());
      EXPECT_FALSE(write_whole_file(path, recorded.dump(2) + "\n")) << path;
      return;
    }
    std::vector<std::string> lines;
    const auto text = read_whole_file(path);
    const json::Value fixture = text ? json::Value::parse(*text, nullptr, false) : json::Value();
    if (!fixture.is_object()) {
      lines.push_back("the file is missing or is no JSON object");
    } else {
      for (const Entry& e : entries_) compare(e.command, fixture, recorded[e.command], e.came, lines);
      for (auto it = fixture.begin(); it != fixture.end(); ++it)
        if (!recorded.contains(it.key())) lines.push_back(it.key() + ": in the fixture but no longer recorded");
    }
    if (lines.empty()) return;
    std::string message = file_name() + " does not hold what the native commands answer:\n";
    for (const auto& line : lines) message += "  " + line + "\n";
    message +=
        "If the native side changed on purpose, record again with CV_RECORD_CONTRACT=1 cv_app_tests "
        "--gtest_filter='*Contract*' and make the pages' fakes answer alike (cd ui && npm test checks them).";
    ADD_FAILURE() << message;
  }

  static void compare(const std::string& command, const json::Value& fixture, const json::Value& recorded,
                      const json::Value& came, std::vector<std::string>& lines) {
    if (!fixture.contains(command)) {
      lines.push_back(command + ": not in the fixture");
      return;
    }
    const json::Value& kept = fixture[command];
    if (kept.value("args", json::Value()) != recorded["args"])
      lines.push_back(command + ": called with " + recorded["args"].dump() + ", the fixture with " +
                      kept.value("args", json::Value()).dump());
    if (kept.value("nullable", json::Value()) != recorded["nullable"])
      lines.push_back(command + ": nullable at " + recorded["nullable"].dump() + ", the fixture says " +
                      kept.value("nullable", json::Value()).dump());
    const std::string outcome = recorded.contains("answer") ? "answer" : "rejected";
    if (!kept.contains(outcome)) {
      lines.push_back(command + (outcome == "answer" ? ": answered, the fixture has it rejected"
                                                     : ": rejected, the fixture has an answer"));
      return;
    }
    for (const auto& difference :
         shape_differences(kept[outcome], came, recorded["nullable"].get<std::vector<std::string>>()))
      lines.push_back(command + " " + difference);
  }

  std::string area_;
  Call call_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> texts_;
};

}  // namespace cv::app::test
