// The first retention pass over a large history, as after a long time without the program or an
// import: 100,000 entries copied a second apart (so age removes none of them and the count rule
// removes all but the newest 1,000), 500 of them pictures with their files, 100 pinned. While the
// pass runs, a capture is stored every 10 ms and a page lists the popup's 50 rows every 10 ms, each
// taking the database lock as the program's do. Figures: the longest transaction of the pass
// (BEGIN to the end of its COMMIT; goal: at most 50 ms), the whole pass, and the longest a capture
// and a page command waited for the lock, with how many of each got in during the pass (goal:
// both get in, and wait no longer than one transaction).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr double kGoalMs = 50;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::uint8_t> small_png(std::uint32_t i) {
  cv::imaging::Image image{24, 16, {}};
  for (std::uint32_t p = 0; p < 24 * 16; ++p)
    image.rgba.insert(image.rgba.end(), {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(p), 255});
  return *cv::imaging::encode_png(image);
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What the pass's own holds of the database cost, through SQLite's statement trace on the thread
// that runs the pass: each transaction from the start of its BEGIN to the end of its COMMIT, in
// wall time and in the thread's CPU time (which the machine's load does not lengthen), and the
// longest statement it ran outside a transaction (the pictures' sizes, the sweep's look-ups, the
// closing checkpoint).
struct HoldFigures {
  std::vector<double> transactions_ms;
  double longest_ms = 0, longest_cpu_ms = 0, longest_outside_ms = 0;

  // The transaction this share of them take at most.
  double percentile(double share) const {
    if (transactions_ms.empty()) return 0;
    std::vector<double> sorted = transactions_ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1))];
  }
  std::size_t over(double goal) const {
    return static_cast<std::size_t>(
        std::count_if(transactions_ms.begin(), transactions_ms.end(), [&](double t) { return t > goal; }));
  }
};

class PassHolds {
 public:
  explicit PassHolds(sqlite3* db) : db_(db), pass_(std::this_thread::get_id()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &PassHolds::trace, this);
  }
  ~PassHolds() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  PassHolds(const PassHolds&) = delete;
  PassHolds& operator=(const PassHolds&) = delete;

  HoldFigures figures;

 private:
  static int trace(unsigned what, void* self, void* stmt, void* took) {
    auto& t = *static_cast<PassHolds*>(self);
    if (std::this_thread::get_id() != t.pass_) return 0;
    const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (what == SQLITE_TRACE_STMT && sql.starts_with("BEGIN")) {
      t.began_ = Clock::now();
      t.began_cpu_ = thread_cpu_ms();
    } else if (what == SQLITE_TRACE_PROFILE && t.began_ && sql == "COMMIT") {
      t.figures.transactions_ms.push_back(ms(Clock::now() - *t.began_));
      t.figures.longest_ms = std::max(t.figures.longest_ms, t.figures.transactions_ms.back());
      t.figures.longest_cpu_ms = std::max(t.figures.longest_cpu_ms, thread_cpu_ms() - t.began_cpu_);
      t.began_.reset();
    } else if (what == SQLITE_TRACE_PROFILE && !t.began_) {
      t.figures.longest_outside_ms = std::max(t.figures.longest_outside_ms,
                                              static_cast<double>(*static_cast<sqlite3_int64*>(took)) / 1e6);
    }
    return 0;
  }

  sqlite3* db_;
  std::thread::id pass_;
  std::optional<Clock::time_point> began_;
  double began_cpu_ = 0;
};

// Takes the lock every 10 ms while the pass runs and does one unit of work under it; keeps the
// longest wait for the lock, the longest hold of its own and how often it got in.
struct Neighbour {
  double longest_wait_ms = 0, longest_hold_ms = 0;
  int got_in = 0;

  template <class Work>
  void run(const cv::core::Database& db, const std::atomic<bool>& pruning, Work&& work) {
    while (pruning) {
      const auto asked = Clock::now();
      {
        auto guard = cv::core::lock_connection(db);
        if (!guard) return;
        const double waited = ms(Clock::now() - asked);
        if (!pruning) return;  // the pass had ended: it no longer stood in the way
        longest_wait_ms = std::max(longest_wait_ms, waited);
        ++got_in;
        const auto got = Clock::now();
        work(guard->connection());
        longest_hold_ms = std::max(longest_hold_ms, ms(Clock::now() - got));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

void PruneALargeHistory(benchmark::State& state) {
  const bool smoke = std::getenv("CV_BENCH_SMOKE") != nullptr;
  const std::uint32_t entries = smoke ? 3'000 : 100'000, pictures = 500, pinned = 100;
  const fs::path dir = fs::temp_directory_path() / ("cv-bench-retention-" + std::to_string(::getpid()));
  const fs::path images = dir / "clipboard-images";
  ClipboardModule module;
  const cv::core::Module* const modules[] = {&module};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opened = cv::core::Database::open(dir / "corvantis.db", modules);
    if (!opened) return state.SkipWithError("no database");
    std::optional<cv::core::Database> db(std::move(*opened));
    {
      auto g = cv::core::lock_connection(*db);
      auto& c = g->connection();
      (void)c.execute_batch("BEGIN");
      const std::int64_t first = kNow - 60'000 - std::int64_t{entries} * 1000;
      for (std::uint32_t i = 0; i < entries; ++i) {
        const std::int64_t at = first + std::int64_t{i} * 1000;
        const auto store = [&]() -> StoreResult<StoreOutcome> {
          if (i % (entries / pictures) == 0) {
            auto image = prepare_image("image/png", small_png(i), {});
            if (!image) return cv::unexpected(ClipStoreError{ClipStoreError::File{"no picture"}});
            return ClipStore::add(c, images, {CaptureItem::Image{*image}}, "viewer", at, {});
          }
          const std::string text = "copied entry " + std::to_string(i) + " " + std::string(180, "abcdefgh"[i % 8]);
          return ClipStore::add(c, images, {CaptureItem::Text{text}}, "editor", at, {});
        };
        auto stored = store();
        if (!stored) return state.SkipWithError(stored.error().text().c_str());
        if (i % (entries / pinned) == 1) {
          const auto& outcome = std::get<StoreOutcome::Inserted>(stored->value);
          if (!ClipStore::set_pinned(c, outcome.entry.id, true)) return state.SkipWithError("not pinned");
        }
      }
      if (!c.execute_batch("COMMIT")) return state.SkipWithError("not committed");
    }
    std::optional<PassHolds> holds;
    {
      auto g = cv::core::lock_connection(*db);
      holds.emplace(g->connection().raw());
    }
    state.ResumeTiming();

    std::atomic<bool> pruning{true};
    Neighbour capture, page;
    std::int64_t copied = 0;
    std::thread capturing([&] {
      capture.run(*db, pruning, [&](cv::core::Connection& c) {
        (void)ClipStore::add(c, images, {CaptureItem::Text{"copied meanwhile " + std::to_string(++copied)}}, "editor",
                             kNow + copied, {});
      });
    });
    std::thread listing(
        [&] { page.run(*db, pruning, [](cv::core::Connection& c) { (void)ClipStore::list(c, std::nullopt, 50); }); });
    const auto began = Clock::now();
    auto removed = prune_history(*db, images, {}, kNow);
    const double pass_ms = ms(Clock::now() - began);
    pruning = false;
    capturing.join();
    listing.join();

    state.PauseTiming();
    if (!removed) return state.SkipWithError(removed.error().text().c_str());
    const HoldFigures seen = [&] {
      auto g = cv::core::lock_connection(*db);
      const HoldFigures figures = holds->figures;
      holds.reset();
      return figures;
    }();
    state.counters["removed"] = static_cast<double>(*removed);
    state.counters["transactions"] = static_cast<double>(seen.transactions_ms.size());
    state.counters["median_transaction_ms"] = seen.percentile(0.5);
    state.counters["p99_transaction_ms"] = seen.percentile(0.99);
    state.counters["longest_transaction_ms"] = seen.longest_ms;
    state.counters["longest_transaction_cpu_ms"] = seen.longest_cpu_ms;
    state.counters["pass_ms"] = pass_ms;
    state.counters["capture_longest_wait_ms"] = capture.longest_wait_ms;
    state.counters["page_longest_wait_ms"] = page.longest_wait_ms;
    char label[800];
    std::snprintf(label, sizeof label,
                  "%u entries: the longest of %zu transactions %.1f ms (%.1f ms of CPU; goal: at most %.0f ms, %s; "
                  "median %.1f, 99%% within %.1f, %zu over the goal), the longest other hold %.1f ms; the pass "
                  "%.1f s; %d captures and %d page lists got in, waiting at most %.1f and %.1f ms (the longest "
                  "capture itself %.1f ms)",
                  entries, seen.transactions_ms.size(), seen.longest_ms, seen.longest_cpu_ms, kGoalMs,
                  std::max(seen.longest_ms, seen.longest_outside_ms) <= kGoalMs ? "met" : "MISSED",
                  seen.percentile(0.5), seen.percentile(0.99), seen.over(kGoalMs), seen.longest_outside_ms,
                  pass_ms / 1000, capture.got_in, page.got_in, capture.longest_wait_ms, page.longest_wait_ms,
                  capture.longest_hold_ms);
    state.SetLabel(label);
    db.reset();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(PruneALargeHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
