#include "trigram_fold.hpp"

#include <utility>

namespace cv::clipboard::detail {

namespace {

// The index's tokenizer options (the schema's "trigram remove_diacritics 1").
const char* const kOptions[] = {"remove_diacritics", "1"};

// Each trigram starts one character after the one before it, so the run is the first trigram
// and then the last character of each one after it.
int take_trigram(void* context, int, const char* token, int bytes, int, int) {
  auto& run = *static_cast<std::string*>(context);
  const std::string_view trigram(token, static_cast<std::size_t>(bytes));
  if (run.empty()) {
    run.append(trigram);
    return SQLITE_OK;
  }
  std::size_t at = 0;
  for (int skipped = 0; skipped < 2 && at < trigram.size(); ++skipped) {
    ++at;
    while (at < trigram.size() && (static_cast<unsigned char>(trigram[at]) & 0xC0) == 0x80) ++at;
  }
  run.append(trigram.substr(at));
  return SQLITE_OK;
}

}  // namespace

std::optional<TrigramFold> TrigramFold::open(core::Connection& c) {
  fts5_api* fts = nullptr;
  {
    // Not from the cache: the statement would keep the address of `fts` bound.
    auto stmt = c.prepare("SELECT fts5(?1)");
    if (!stmt) return std::nullopt;
    if (sqlite3_bind_pointer(stmt->raw(), 1, static_cast<void*>(&fts), "fts5_api_ptr", nullptr) != SQLITE_OK)
      return std::nullopt;
    if (auto row = stmt->step(); !row) return std::nullopt;
  }
  if (fts == nullptr || fts->iVersion < 2) return std::nullopt;
  void* user = nullptr;
  fts5_tokenizer api{};
  if (fts->xFindTokenizer(fts, "trigram", &user, &api) != SQLITE_OK) return std::nullopt;
  Fts5Tokenizer* tokenizer = nullptr;
  if (api.xCreate(user, const_cast<const char**>(kOptions), 2, &tokenizer) != SQLITE_OK) return std::nullopt;
  return TrigramFold(api, tokenizer);
}

TrigramFold::TrigramFold(TrigramFold&& o) noexcept : api_(o.api_), tokenizer_(std::exchange(o.tokenizer_, nullptr)) {}

TrigramFold::~TrigramFold() {
  if (tokenizer_ != nullptr) api_.xDelete(tokenizer_);
}

bool TrigramFold::fold(std::string_view text, std::string& out) const {
  out.clear();
  return api_.xTokenize(tokenizer_, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                        &take_trigram) == SQLITE_OK;
}

}  // namespace cv::clipboard::detail
