/*
 * Takes log records from any thread to a daily file in the log folder. The sink that init_logging
 * installs filters by level and target, folds repeated warnings and errors, formats the record as
 * one line and queues it; a single background thread does the disk writes. Lines are dropped
 * rather than making the logging thread wait when the queue is full. flush_logging waits, for a
 * limited time, until what was queued before it has been handled.
 */
#include "kernel/logging.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "cv/file_io.hpp"

namespace cv::app {

namespace {

// False for a word that is no level; "off" gives none.
bool parse_level(std::string_view word, std::optional<log::Level>& level) {
  using L = log::Level;
  static constexpr std::pair<std::string_view, L> kLevels[] = {
      {"trace", L::Trace}, {"debug", L::Debug}, {"info", L::Info}, {"warn", L::Warn}, {"error", L::Error}};
  for (const auto& [name, l] : kLevels) {
    if (word == name) {
      level = l;
      return true;
    }
  }
  // Clearing the level makes "off" succeed with no level, which LogFilter::enabled reads as
  // nothing allowed.
  level.reset();
  return word == "off";
}

// UTC, like the stamp in format_log_line, so a line's day and the name of its file agree.
std::string utc_date(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The queue and both counters are guarded by mutex_; file_ is touched by the background thread
// alone once the Writer exists, so it needs no lock.
class Writer {
 public:
  // Lines beyond this wait for nobody: they are dropped.
  static constexpr std::size_t kQueueLimit = 65536;

  explicit Writer(std::unique_ptr<DailyLogFile> file) : file_(std::move(file)), thread_([this] { run(); }) {}

  void push(std::string date, std::string line) {
    {
      std::lock_guard lock(mutex_);
      // Returns before pushed_ is raised, so a flush does not wait for a line that was dropped.
      if (queue_.size() >= kQueueLimit) return;
      queue_.emplace_back(std::move(date), std::move(line));
      ++pushed_;
    }
    wake_.notify_one();
  }

  void flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Taking the count now keeps lines pushed during the wait from prolonging it. After the
    // timeout it returns all the same.
    const std::uint64_t target = pushed_;
    written_cv_.wait_for(lock, timeout, [&] { return written_ >= target; });
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "cv-log");
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      // The whole queue is taken under the lock and written without it, so push does not wait for
      // the disk. A moved-from deque has no specified content, hence the clear.
      auto batch = std::move(queue_);
      queue_.clear();
      lock.unlock();
      for (auto& [date, line] : batch) file_->write(date, line);
      lock.lock();
      // Counted only after the batch has gone through the file, as flush relies on it. Lines the
      // file could not take count too, or flush would wait for them in vain.
      written_ += batch.size();
      written_cv_.notify_all();
    }
  }

  // thread_ is declared last so that everything run() uses is constructed before the thread
  // starts.
  std::unique_ptr<DailyLogFile> file_;
  std::mutex mutex_;
  std::condition_variable wake_, written_cv_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::uint64_t pushed_ = 0, written_ = 0;
  std::thread thread_;  // runs for the life of the process
};

// Set once; never released, so records from threads still running at exit
// find a writer.
std::once_flag installed;
Writer* writer = nullptr;

}  // namespace

DailyLogFile::~DailyLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens the new day's file before giving up the old one, so a failure leaves fd_ and date_ as they
// were and the next call tries again.
cv::expected<void, std::string> DailyLogFile::open_for(const std::string& date) {
  if (date == date_ && fd_ >= 0) return {};
  const auto path = dir_ / ("corvantis.log." + date);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return cv::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  (void)make_private_file(path);  // a file of an earlier start may be open to others
  if (fd_ >= 0) {
    // What the last day's file still owes stays in it, or goes: it is the end of a line there.
    (void)write_held();
    held_.clear();
    ::close(fd_);
  }
  fd_ = fd;
  date_ = date;
  return {};
}

void DailyLogFile::write(const std::string& date, std::string_view line) {
  if (!open_for(date)) return;
  // What the disk had no room for goes first. Still full and holding all it may, the disk gets
  // this line not at all rather than a piece of it.
  if (!write_held() && held_.size() + line.size() > kHeldLimit) return;
  // The line goes through held_ even when the disk has room: if 40 of 100 bytes are written, the
  // other 60 stay and go out ahead of the next line.
  held_.append(line);
  (void)write_held();
}

bool DailyLogFile::write_held() {
  std::size_t done = 0;
  while (done < held_.size()) {
    const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
    // A signal interrupted the call before it wrote anything; other failures end the loop and
    // leave the rest held.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  held_.erase(0, done);
  return held_.empty();
}

// Reads comma-separated items, each a bare level or target=level: "info,net=debug" gives two
// directives, the first with an empty target. Blank items are skipped, but one bad item rejects
// the whole text, as does a text with no items.
std::optional<LogFilter> LogFilter::parse(std::string_view spec) {
  LogFilter filter;
  while (true) {
    const auto comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) {
      const auto eq = item.find('=');
      Directive d;
      std::string_view level_word = item;
      if (eq != std::string_view::npos) {
        d.target = std::string(item.substr(0, eq));
        level_word = item.substr(eq + 1);
        if (d.target.empty()) return std::nullopt;
      }
      if (!parse_level(level_word, d.level)) return std::nullopt;
      filter.directives_.push_back(std::move(d));
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  if (filter.directives_.empty()) return std::nullopt;
  return filter;
}

LogFilter LogFilter::from_environment() {
  const char* spec = std::getenv(std::string(kLogFilterVariable).c_str());
  if (spec) {
    if (auto f = parse(spec)) return *f;
  }
  // An unset or rejected variable falls back to "info", which parses, so the dereference holds.
  return *parse("info");
}

// The longest matching target decides, whatever the order of directives; a bare level serves only
// when no target matches. Among several bare levels the last one counts.
bool LogFilter::enabled(log::Level level, std::string_view target) const {
  const Directive* best = nullptr;
  const Directive* everything = nullptr;
  for (const auto& d : directives_) {
    if (d.target.empty()) {
      everything = &d;
      continue;
    }
    // A prefix matches only at a "::" border: "net" covers "net::tcp" but not "network".
    const bool matches = target == d.target ||
                         (target.starts_with(d.target) && target.substr(d.target.size(), 2) == "::");
    if (matches && (!best || d.target.size() > best->target.size())) best = &d;
  }
  const Directive* chosen = best ? best : everything;
  // Modules that no directive names still report errors.
  const std::optional<log::Level> limit = chosen ? chosen->level : std::optional(log::Level::Error);
  // An empty limit means "off". The comparison needs log::Level to rise with severity.
  return limit && level >= *limit;
}

namespace {

// Appends `text` with every character that could end or rewrite a line
// escaped, so a record stays one line whatever text it carries: the C0 and
// C1 controls and DEL as \xNN (\n, \r, \t by their names), the Unicode
// line and paragraph separators as \u{2028} and \u{2029}, and the backslash
// itself doubled so the escapes cannot be forged either.
void append_log_text(std::string& line, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so bytes from 0x80 up do not turn negative in the comparisons and shifts below.
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // Byte 0x1B becomes \x1b.
      line += "\\x";
      line += hex[c >> 4];
      line += hex[c & 0xF];
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F, NEL among them
      // The pair C2 85 becomes \x85: the second byte equals the code point, and the extra step
      // skips it.
      line += "\\x";
      line += hex[next >> 4];
      line += hex[next & 0xF];
      ++i;
    } else if (c == 0xE2 && next == 0x80 && i + 2 < text.size() && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      line += text[i + 2] == '\xA8' ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      line += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point when, const log::Record& record) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  char stamp[40];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03dZ", static_cast<int>(ms));

  std::string line = stamp;
  const std::string_view level = log::level_name(record.level);
  // Right-aligns the level in six columns: a four-letter name gets two spaces before it. A name
  // longer than six would wrap the unsigned subtraction.
  line.append(6 - level.size(), ' ');
  line += level;
  line += ' ';
  line += record.target;
  line += ": ";
  append_log_text(line, record.message);
  for (const auto& f : record.fields) {
    line += ' ';
    line += f.name;
    line += '=';
    if (f.value.size() <= kLogValueLimit) {
      append_log_text(line, f.value);
      continue;
    }
    // The value is longer than the limit here, so reading the byte at `cut` is in range. The count
    // added after the cut is the full value's size.
    std::size_t cut = kLogValueLimit;
    while (cut > 0 && (static_cast<unsigned char>(f.value[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    append_log_text(line, std::string_view(f.value).substr(0, cut));
    line += "\u2026(" + std::to_string(f.value.size()) + " bytes)";
  }
  return line;
}

// Says whether a record is to be logged, and in `repeated` how many like it were held back before
// it. If one passes and three more come within kWindow, those return false; the next after the
// window passes with 3 and opens a new window.
bool RepeatFold::admit(const log::Record& record, std::chrono::steady_clock::time_point now, std::uint64_t& repeated) {
  repeated = 0;
  if (record.level < log::Level::Warn) return true;
  // Fields are not part of the key, so records that differ only in their fields fold together.
  std::string kind = std::string(log::level_name(record.level)) + ' ' + std::string(record.target) + ": " +
                     std::string(record.message);
  auto it = seen_.find(kind);
  // `since` is the time of the last admitted record, not of the last repeat, so a steady stream
  // still shows once per window.
  if (it != seen_.end() && now - it->second.since < kWindow) {
    ++it->second.left_out;
    return false;
  }
  if (it == seen_.end()) {
    if (seen_.size() >= kKinds) {
      // Makes room by forgetting the kind admitted longest ago, along with its count of held-back
      // records.
      seen_.erase(std::min_element(seen_.begin(), seen_.end(),
                                   [](const auto& a, const auto& b) { return a.second.since < b.second.since; }));
    }
    it = seen_.emplace(std::move(kind), Seen{}).first;
  }
  repeated = it->second.left_out;
  it->second = Seen{now, 0};
  return true;
}

// Opens today's file at once so that the caller learns of a failure; on one, no sink is installed
// and writer stays null.
cv::expected<void, std::string> init_logging(const std::filesystem::path& log_dir) {
  cv::expected<void, std::string> result;
  std::call_once(installed, [&] {
    if (auto ec = make_private_dir(log_dir)) {
      result = cv::unexpected(private_dir_failure("the log folder", log_dir, ec));
      return;
    }
    auto file = std::make_unique<DailyLogFile>(log_dir);
    if (auto opened = file->open_for(utc_date(std::chrono::system_clock::now())); !opened) {
      result = cv::unexpected(opened.error());
      return;
    }
    // Must be set before the sink, which uses writer without a null check.
    writer = new Writer(std::move(file));  // lives for the whole process
    auto filter = std::make_shared<LogFilter>(LogFilter::from_environment());
    struct Folding {
      std::mutex mutex;
      RepeatFold fold;
    };
    auto folding = std::make_shared<Folding>();
    log::set_sink({
        [filter](log::Level level, std::string_view target) { return filter->enabled(level, target); },
        [folding](const log::Record& record) {
          std::uint64_t repeated = 0;
          {
            // Records may come from several threads at once, and admit changes the fold's map. The
            // lock ends before the formatting. The steady clock keeps the window unaffected by
            // changes to the system time.
            std::lock_guard lock(folding->mutex);
            if (!folding->fold.admit(record, std::chrono::steady_clock::now(), repeated)) return;
          }
          // Read once, so the file's date and the line's stamp cannot fall on different sides of
          // midnight.
          const auto now = std::chrono::system_clock::now();
          if (repeated == 0) {
            writer->push(utc_date(now), format_log_line(now, record) + '\n');
            return;
          }
          // The record is const, so the count is added to a copy.
          log::Record counted = record;
          counted.fields.emplace_back("repeated", repeated);
          writer->push(utc_date(now), format_log_line(now, counted) + '\n');
        },
    });
  });
  return result;
}

void flush_logging(std::chrono::milliseconds timeout) {
  // crash_hook may call this before logging is set up, when there is no writer.
  if (writer) writer->flush(timeout);
}

}  // namespace cv::app
