// A home folder holding all four version managers, for the test of the
// detectors together and for the benchmark of the versions tab: nvm with
// many node versions, rustup with two toolchains, uv with two Pythons and
// mise with node and go. rustup, uv and mise are sh scripts; uv answers its
// folder queries.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "fake_home.hpp"

namespace cv::runtimes::testing {

struct FixtureSize {
  int node_versions = 3;
  int files_per_version = 2;
};

// Fills `home` and answers what the probe would find there.
inline ProbeEnv build_manager_home(const fs::path& home, FixtureSize size = {}) {
  const fs::path nvm = home / ".nvm";
  write_text(nvm / "nvm.sh", "nvm() { return 0; }\n");
  write_text(nvm / "package.json", R"({"version":"0.39.7"})");
  for (int v = 0; v < size.node_versions; ++v) {
    const fs::path dir = nvm / "versions/node" /
                         ("v" + std::to_string(20 + v / 10) + "." + std::to_string(v % 10) + ".0");
    write_text(dir / "bin/node", "#!/bin/sh\n");
    for (int f = 1; f < size.files_per_version; ++f)
      write_text(dir / "lib/node_modules" / std::to_string(f % 50) / (std::to_string(f) + ".js"),
                 "module.exports = 1;\n");
  }
  write_text(nvm / "alias/default", "20\n");

  for (const auto toolchain : {"stable-x86_64-unknown-linux-gnu", "nightly-x86_64-unknown-linux-gnu"})
    write_text(home / ".rustup/toolchains" / toolchain / "bin/rustc", "#!/bin/sh\n");
  write_text(home / ".rustup/settings.toml", "default_toolchain = \"stable-x86_64-unknown-linux-gnu\"\n");
  write_fake_manager(home / ".cargo/bin/rustup", {"", "", 1});

  const fs::path uv_python = home / ".local/share/uv/python";
  for (const auto install : {"cpython-3.12.4-linux-x86_64-gnu", "cpython-3.11.9-linux-x86_64-gnu"})
    write_text(uv_python / install / "bin/python3", "#!/bin/sh\n");
  const fs::path uv = home / ".local/bin/uv";
  write_text(uv, "#!/bin/sh\nif [ \"$3\" = --bin ]; then echo '" + (home / ".local/bin").string() + "'; else echo '" +
                     uv_python.string() + "'; fi\n");
  fs::permissions(uv, fs::perms::owner_all);

  for (const auto install : {"node/18.19.0", "go/1.22.5", "go/1.21.0"})
    write_text(home / ".local/share/mise/installs" / install / "bin/x", "#!/bin/sh\n");
  write_text(home / ".config/mise/config.toml", "[tools]\ngo = \"1.22\"\n");
  write_fake_manager(home / ".local/share/mise/bin/mise", {"", "", 1});

  ProbeEnv probe;
  probe.home = home;
  probe.shell = "bash";
  probe.path = {(home / ".local/bin").string(), (home / ".cargo/bin").string(), "/usr/bin"};
  probe.vars = {{"NVM_DIR", ""}, {"XDG_DATA_HOME", ""}};
  probe.tools["node"] = {(nvm / "versions/node/v20.0.0/bin/node").string(), "v20.0.0"};
  probe.tools["python3"] = {(home / ".local/bin/python3").string(), "Python 3.12.4"};
  probe.tools["rustc"] = {(home / ".cargo/bin/rustc").string(), "rustc 1.80.0 (051478957 2024-07-21)"};
  probe.tools["rustup"] = {(home / ".cargo/bin/rustup").string(), "rustup 1.27.1 (54dd3d00f 2024-04-24)"};
  probe.tools["uv"] = {uv.string(), "uv 0.4.18"};
  probe.tools["go"] = {"/usr/bin/go", "go version go1.19.8 linux/amd64"};
  return probe;
}

// Two rustup toolchains shaped like real ones (bin, lib with its shared
// libraries, lib/rustlib with the target's rlibs and the sources, share/doc
// with the HTML documentation in folders of a hundred pages), about
// `files_per_toolchain` files each, installed a day ago; rustup itself in
// ~/.cargo/bin. Answers the number of files written.
inline std::size_t build_rustup_toolchains(const fs::path& home, std::size_t files_per_toolchain) {
  std::size_t written = 0;
  // Sparse: the lengths count, the disk holds next to nothing.
  const auto file = [&](const fs::path& p, std::size_t bytes) {
    write_text(p, "");
    fs::resize_file(p, bytes);
    ++written;
  };
  for (const auto toolchain : {"stable-x86_64-unknown-linux-gnu", "nightly-x86_64-unknown-linux-gnu"}) {
    const fs::path t = home / ".rustup/toolchains" / toolchain;
    const std::size_t first = written;
    for (const auto program : {"rustc", "cargo", "rustdoc", "rust-gdb", "rust-lldb", "cargo-clippy", "rustfmt"})
      file(t / "bin" / program, 4096);
    for (int i = 0; i < 12; ++i) file(t / "lib" / ("lib" + std::to_string(i) + "-hash.so"), 65536);
    const fs::path rustlib = t / "lib/rustlib";
    file(rustlib / "components", 64);
    for (int i = 0; i < 200; ++i) file(rustlib / "x86_64-unknown-linux-gnu/lib" / (std::to_string(i) + ".rlib"), 8192);
    // A fifth of the rest is library sources, the others documentation pages.
    const std::size_t rest = files_per_toolchain > written - first ? files_per_toolchain - (written - first) : 0;
    for (std::size_t i = 0; i < rest; ++i) {
      const std::size_t folder = i / 100;
      const fs::path dir =
          i % 5 == 0 ? rustlib / "src/rust/library" / std::to_string(folder % 40) / "src" / std::to_string(folder)
                     : t / "share/doc/rust/html" / std::to_string(folder % 30) / std::to_string(folder);
      file(dir / (std::to_string(i) + (i % 5 == 0 ? ".rs" : ".html")), 1024 + i % 4096);
    }
  }
  write_text(home / ".rustup/settings.toml", "default_toolchain = \"stable-x86_64-unknown-linux-gnu\"\n");
  write_fake_manager(home / ".cargo/bin/rustup", {"", "", 1});
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& e : fs::recursive_directory_iterator(home / ".rustup"))
    if (e.is_directory() && !e.is_symlink()) fs::last_write_time(e.path(), day_ago);
  return written;
}

}  // namespace cv::runtimes::testing
