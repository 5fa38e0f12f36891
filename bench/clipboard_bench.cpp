// Clipboard history figures on a real database file: storing a copy (new and
// repeated) with 1000 entries kept, listing and searching 1000 entries of
// about 1 KiB, and the hourly retention pass over 1000 entries of which 100
// are pictures. Goals: add under 1 ms, list and search under 5 ms each, prune
// under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cv/clipboard/item.hpp"
#include "cv/clipboard/retention.hpp"
#include "cv/clipboard/schema.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/db.hpp"
#include "cv/imaging/encode.hpp"

namespace {

using namespace cv::clipboard;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'700'000'000'000;

// Words of two or three syllables, none with a "t", and "token": a
// vocabulary of about 1700 words, so a given word is in about one entry in
// twelve, as a word of one's own copies is.
std::vector<std::string> vocabulary() {
  const char* const syllables[] = {"ba", "de", "fi", "gu", "la", "me", "ni", "po", "ru",
                                   "sa", "ve", "zi", "ka", "lo", "mu", "ne", "ri", "su"};
  std::vector<std::string> words{"token"};
  for (const char* a : syllables)
    for (const char* b : syllables) {
      words.push_back(std::string(a) + b);
      for (const char* c : {"n", "ra", "ko", "les", "m"}) words.push_back(std::string(a) + b + c);
    }
  return words;
}

// About 1 KiB of words from a fixed sequence, different for every i. With
// `every_entry`, each entry also holds "token".
std::string paragraph(std::uint32_t i, bool every_entry = false) {
  static const std::vector<std::string> words = vocabulary();
  std::string text = "entry " + std::to_string(i) + (every_entry ? ": token" : ":");
  std::uint32_t seed = i * 2654435761u + 1;
  while (text.size() < 1024) {
    seed = seed * 1664525u + 1013904223u;
    text += ' ';
    text += words[(seed >> 8) % words.size()];
  }
  return text;
}

std::vector<std::uint8_t> small_png(std::uint32_t i) {
  cv::imaging::Image image{24, 16, {}};
  for (std::uint32_t p = 0; p < 24 * 16; ++p)
    image.rgba.insert(image.rgba.end(), {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(p), 255});
  return *cv::imaging::encode_png(image);
}

// A fresh history in a temp folder: `texts` entries of about 1 KiB, then
// `pictures` picture entries with their files.
class History {
 public:
  History(std::uint32_t texts, std::uint32_t pictures, bool token_everywhere = false) {
    dir_ = fs::temp_directory_path() / "cv-bench-clipboard";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    images_ = dir_ / "clipboard-images";
    const cv::core::Module* const modules[] = {&module_};
    auto db = cv::core::Database::open(dir_ / "corvantis.db", modules);
    if (!db) return;
    db_.emplace(std::move(*db));
    auto g = cv::core::lock_connection(*db_);
    auto& c = g->connection();
    (void)c.execute_batch("BEGIN");
    for (std::uint32_t i = 0; i < texts; ++i)
      (void)ClipStore::add(c, images_, {CaptureItem::Text{paragraph(i, token_everywhere)}}, "editor",
                           kNow - 10'000'000 + i * 1000, {});
    for (std::uint32_t i = 0; i < pictures; ++i) {
      auto image = prepare_image("image/png", small_png(i), {});
      if (image)
        (void)ClipStore::add(c, images_, {CaptureItem::Image{*image}}, "viewer", kNow - 5'000'000 + i * 1000, {});
    }
    (void)c.execute_batch("COMMIT");
  }
  ~History() {
    db_.reset();
    fs::remove_all(dir_);
  }
  bool ok() const { return db_.has_value(); }
  cv::core::ConnectionGuard lock() { return std::move(*cv::core::lock_connection(*db_)); }
  const cv::core::Database& database() const { return *db_; }
  const fs::path& images() const { return images_; }

 private:
  ClipboardModule module_;
  fs::path dir_, images_;
  std::optional<cv::core::Database> db_;
};

void AddNewText(benchmark::State& state) {
  History history(1000, 0);
  if (!history.ok()) return state.SkipWithError("no database");
  auto g = history.lock();
  std::uint32_t i = 1'000'000;
  std::int64_t now = kNow;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = paragraph(++i);
    state.ResumeTiming();
    auto outcome = ClipStore::add(g.connection(), history.images(), {CaptureItem::Text{text}}, "editor", ++now, {});
    if (!outcome || !std::holds_alternative<StoreOutcome::Inserted>(outcome->value))
      return state.SkipWithError("not inserted");
    // Back to 1000 entries, outside the figure.
    state.PauseTiming();
    (void)ClipStore::delete_entry(g.connection(), history.images(),
                                  std::get<StoreOutcome::Inserted>(outcome->value).entry.id);
    state.ResumeTiming();
  }
}
BENCHMARK(AddNewText)->Unit(benchmark::kMicrosecond);

void AddRepeat(benchmark::State& state) {
  History history(1000, 0);
  if (!history.ok()) return state.SkipWithError("no database");
  auto g = history.lock();
  const std::string text = paragraph(999);  // the newest entry
  for (auto _ : state) {
    auto outcome = ClipStore::add(g.connection(), history.images(), {CaptureItem::Text{text}}, "editor",
                                  kNow - 10'000'000 + 999'000 + 1, {});
    if (!outcome || !std::holds_alternative<StoreOutcome::Skipped>(outcome->value))
      return state.SkipWithError("not a repeat");
  }
}
BENCHMARK(AddRepeat)->Unit(benchmark::kMicrosecond);

void List200(benchmark::State& state) {
  History history(1000, 0);
  if (!history.ok()) return state.SkipWithError("no database");
  auto g = history.lock();
  for (auto _ : state) {
    auto entries = ClipStore::list(g.connection(), std::nullopt, 200);
    if (!entries || entries->size() != 200) return state.SkipWithError("not 200 entries");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(List200)->Unit(benchmark::kMicrosecond);

// "tok" in the entries that hold "token" (about one in twelve), and in the
// worst case, where every entry does and 200 of 1000 matches are answered.
void SearchThreeLetters(benchmark::State& state) {
  History history(1000, 0, state.range(0) != 0);
  if (!history.ok()) return state.SkipWithError("no database");
  auto g = history.lock();
  std::size_t found = 0;
  for (auto _ : state) {
    auto entries = ClipStore::search(g.connection(), "tok", std::nullopt, 200);
    if (!entries) return state.SkipWithError(entries.error().text().c_str());
    found = entries->size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(SearchThreeLetters)->ArgName("everywhere")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The hourly pass when there is nothing to remove: the three rules' queries
// and the sweep's look-up of each of the 100 picture files.
void PruneHistory(benchmark::State& state) {
  History history(900, 100);
  if (!history.ok()) return state.SkipWithError("no database");
  for (auto _ : state) {
    auto removed = prune_history(history.database(), history.images(), {}, kNow);
    if (!removed || *removed != 0) return state.SkipWithError("removed entries");
  }
}
BENCHMARK(PruneHistory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
