// A home folder holding all four version managers, for the test of the
// detectors together and for the benchmark of the versions tab: nvm with
// many node versions, rustup with two toolchains, uv with two Pythons and
// mise with node and go. rustup, uv and mise are sh scripts; uv answers its
// folder queries.
#pragma once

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

}  // namespace cv::runtimes::testing
