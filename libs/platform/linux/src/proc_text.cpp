/*
 * Turns the text of the kernel's stat, meminfo and mounts files into figures, without touching any
 * file itself. Each parser goes through the text line by line, splits a line into views of the
 * caller's text and picks the fields it knows, passing over other lines. Bad or overflowing
 * numbers never wrap: they end as a missing value or as 0. CPU usage is then worked out from two
 * parsed samples.
 */
#include "cv/platform/linux/proc_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace cv::platform::linux_desktop {

namespace {

constexpr std::string_view kSpaces = " \t";

// The whitespace-separated words of one line.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(kSpaces, at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(kSpaces, at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// A last line without a newline is passed on too, while a newline at the very end adds no empty
// line after it.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The whole word must be digits that fit: "12kB", "-1" and a value above 64 bits give nothing.
std::optional<std::uint64_t> number(std::string_view word) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

// user nice system idle iowait irq softirq steal: the later ones are missing on old kernels;
// guest time is already counted in user and nice.
std::optional<CpuTimes> cpu_times(const std::vector<std::string_view>& fields) {
  if (fields.size() < 5) return std::nullopt;
  CpuTimes times;
  // fields[0] is the label, so at most eight counters are summed and the guest columns after them
  // are left out.
  const std::size_t count = std::min<std::size_t>(fields.size() - 1, 8);
  for (std::size_t i = 0; i < count; ++i) {
    auto ticks = number(fields[i + 1]);
    if (!ticks || __builtin_add_overflow(times.total, *ticks, &times.total)) return std::nullopt;
    // Counters 3 and 4, idle and iowait, both count as idle time.
    if ((i == 3 || i == 4) && __builtin_add_overflow(times.idle, *ticks, &times.idle)) return std::nullopt;
  }
  return times;
}

bool is_cpu_n(std::string_view name) {
  return name.size() > 3 && name.starts_with("cpu") &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decodes the octal escapes that mounts uses for blanks in names: `\040` is 0*64 + 4*8 + 0 = 32, a
// space. The first digit stops at 3 so that the value fits a byte; any other backslash is copied
// as it is.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

ProcStat parse_proc_stat(std::string_view text) {
  ProcStat stat;
  bool seen_all = false;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    if (fields.empty()) return;
    if (fields[0] == "cpu" && !seen_all) {
      seen_all = true;
      stat.all = cpu_times(fields);
    } else if (is_cpu_n(fields[0])) {
      ++stat.cpus;
    }
  });
  return stat;
}

float cpu_usage_between(const CpuTimes& before, const CpuTimes& after) {
  // Counters that stand still or run backwards give 0, which also rules out dividing by zero. With
  // totals 1000 and 1200 and idle 700 and 850, 50 of 200 ticks were busy: 25 percent.
  if (after.total <= before.total || after.idle < before.idle) return 0;
  const std::uint64_t ticks = after.total - before.total;
  const std::uint64_t idle = after.idle - before.idle;
  if (idle >= ticks) return 0;
  return static_cast<float>(static_cast<double>(ticks - idle) / static_cast<double>(ticks) * 100.0);
}

MemoryFigures parse_meminfo(std::string_view text) {
  MemoryFigures memory;
  bool seen_total = false, seen_available = false;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    if (fields.empty()) return;
    const bool total = fields[0] == "MemTotal:";
    const bool available = fields[0] == "MemAvailable:";
    // The first line of each name decides, even when its value turns out to be unreadable and is
    // stored as 0.
    if ((!total || seen_total) && (!available || seen_available)) return;
    (total ? seen_total : seen_available) = true;
    std::uint64_t bytes = 0;
    // "MemTotal: 2048 kB" gives 2048 * 1024 = 2097152 bytes; another unit or a missing one gives
    // 0.
    auto kib = fields.size() == 3 && fields[2] == "kB" ? number(fields[1]) : std::nullopt;
    if (!kib || __builtin_mul_overflow(*kib, std::uint64_t{1024}, &bytes)) bytes = 0;
    (total ? memory.total : memory.available) = bytes;
  });
  return memory;
}

std::vector<MountEntry> parse_mounts(std::string_view text) {
  std::vector<MountEntry> mounts;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = words(line);
    if (fields.size() < 3) return;
    // Unescaped only after the split, since a decoded space would otherwise cut a mount point in
    // two.
    MountEntry entry{unescape(fields[0]), unescape(fields[1]), std::string(fields[2])};
    if (!entry.mount_point.starts_with('/')) return;
    mounts.push_back(std::move(entry));
  });
  return mounts;
}

bool is_pseudo_filesystem(std::string_view type) {
  static constexpr std::array<std::string_view, 22> kPseudo = {
      "proc",        "sysfs",   "devtmpfs",   "devpts",   "cgroup",    "cgroup2", "pstore",  "bpf",
      "debugfs",     "tracefs", "securityfs", "mqueue",   "hugetlbfs", "autofs",  "fusectl", "configfs",
      "binfmt_misc", "nsfs",    "rpc_pipefs", "efivarfs", "selinuxfs", "ramfs"};
  // The match is exact, and a type outside the list, such as tmpfs, counts as a real file system.
  return std::ranges::find(kPseudo, type) != kPseudo.end();
}

}  // namespace cv::platform::linux_desktop
