// Notes figures: search and list over a full notes table, one create and one
// edit, and the import of a camera photograph tagged as turned.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/notes/schema.hpp"
#include "cv/notes/search.hpp"
#include "cv/notes/store.hpp"
#include "jpeg_samples.hpp"
#include "smoke.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv;

// A notes database in a file of its own, removed at the end of the run.
struct NotesFile {
  // With `half_word`, every second note holds that word too.
  explicit NotesFile(int notes, std::string half_word = {})
      : dir(fs::temp_directory_path() /
            ("cv-notes-bench-" + std::to_string(::getpid()) + "-" + std::to_string(notes))) {
    fs::create_directories(dir);
    static const notes::NotesModule module;
    const core::Module* const modules[] = {&module};
    db.emplace(std::move(*core::Database::open(dir / "corvantis.db", modules)));
    guard.emplace(std::move(*core::lock_connection(*db)));
    // Words from a vocabulary of a few thousand, in notes of about 2 KiB.
    std::mt19937 random(42);
    std::vector<std::string> words;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      for (int k = 0, n = 3 + static_cast<int>(random() % 7); k < n; ++k) w += static_cast<char>('a' + random() % 26);
      words.push_back(std::move(w));
    }
    (void)c().execute_batch("BEGIN");
    for (int i = 0; i < notes; ++i) {
      std::string body;
      while (body.size() < 2048) body += words[random() % words.size()] + (random() % 12 == 0 ? "\n" : " ");
      if (!half_word.empty() && i % 2 == 0) body += " " + half_word;
      (void)notes::create_note(c(), clock, words[random() % words.size()], body);
    }
    (void)c().execute_batch("COMMIT");
    query = words[7] + " " + words[11].substr(0, 3);
  }
  ~NotesFile() {
    guard.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  core::Connection& c() { return guard->connection(); }

  fs::path dir;
  core::HybridClock clock{"bench"};
  std::optional<core::Database> db;
  std::optional<core::ConnectionGuard> guard;
  std::string query;
};

NotesFile& ten_thousand() {
  static NotesFile file(10000);
  return file;
}

void SearchNotes10000(benchmark::State& state) {
  NotesFile& f = ten_thousand();
  std::size_t found = 0;
  for (auto _ : state) {
    auto notes = notes::search_notes(f.c(), f.query, 500);
    found = notes->size();
    benchmark::DoNotOptimize(notes);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(SearchNotes10000)->Unit(benchmark::kMillisecond);

// A word in half of 50,000 notes: 25,000 matches ranked for a page of 500 (goal: under 50 ms, the
// half of a keystroke's 100 ms that the search may take; before its notes were read by the page
// alone, 106 ms).
void SearchNotesAWordInHalfOf50000(benchmark::State& state) {
  // The tests' one run shows that it runs: a small table does.
  static NotesFile file(std::getenv("CV_BENCH_SMOKE") != nullptr ? 500 : 50000, "halfword");
  std::size_t found = 0;
  for (auto _ : state) {
    auto notes = notes::search_notes(file.c(), "halfword", 500);
    found = notes->size();
    benchmark::DoNotOptimize(notes);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(SearchNotesAWordInHalfOf50000)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(5));

void ListNotes500(benchmark::State& state) {
  NotesFile& f = ten_thousand();
  for (auto _ : state) {
    auto notes = notes::list_notes(f.c(), 500);
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(ListNotes500)->Unit(benchmark::kMillisecond);

void CreateNote(benchmark::State& state) {
  NotesFile& f = ten_thousand();
  const std::string body(2048, 'x');
  for (auto _ : state) {
    auto note = notes::create_note(f.c(), f.clock, "title", body);
    benchmark::DoNotOptimize(note);
  }
}
BENCHMARK(CreateNote)->Unit(benchmark::kMicrosecond);

void UpdateNote(benchmark::State& state) {
  NotesFile& f = ten_thousand();
  const std::string id = notes::create_note(f.c(), f.clock, "title", "body")->id;
  std::string body(2048, 'y');
  std::size_t i = 0;
  for (auto _ : state) {
    body[i++ % body.size()] ^= 1;  // a real change every time
    auto note = notes::update_note(f.c(), f.clock, id, {std::nullopt, body, std::nullopt});
    benchmark::DoNotOptimize(note);
  }
}
BENCHMARK(UpdateNote)->Unit(benchmark::kMicrosecond);

// Smooth gradients with fine noise: what photographs compress like.
std::vector<std::uint8_t> photo_rgb(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const auto x = i % w, y = i / w;
    rgb[i * 3] = static_cast<std::uint8_t>(x * 255 / w + (seed >> 28));
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(y * 255 / h + (seed >> 29));
    rgb[i * 3 + 2] = static_cast<std::uint8_t>((x + y) * 127 / (w + h) + (seed >> 27));
  }
  return rgb;
}

void ImportTurnedJpeg4000x3000(benchmark::State& state) {
  static const auto jpeg = imaging::samples::with_exif(imaging::samples::rgb_jpeg(4000, 3000, photo_rgb(4000, 3000)),
                                                       imaging::samples::exif_block(6));
  std::size_t stored = 0;
  for (auto _ : state) {
    auto picture = notes::import_picture(jpeg);
    if (!picture) {
      state.SkipWithError(picture.error().text().c_str());
      return;
    }
    stored = picture->bytes.size();
    benchmark::DoNotOptimize(picture);
  }
  state.counters["stored_bytes"] = static_cast<double>(stored);
}
BENCHMARK(ImportTurnedJpeg4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
