import { describe, expect, it } from "vitest";
import {
  appliedHint,
  fromText,
  homeShortened,
  isInPlaceUpdate,
  issueKey,
  miseIntro,
  pathBackupDir,
  modesOffered,
  sizeText,
  versionText,
  visibleVersions,
  type PickMode,
} from "./format";
import type { AvailableVersion, InstalledVersion } from "./records";

describe("size text", () => {
  it.each([
    ["one GiB has one decimal in GB", 1_073_741_824, "1.0 GB"],
    ["a GiB and a half", 1_610_612_736, "1.5 GB"],
    ["just under a GiB stays in MB", 1_073_741_823, "1024 MB"],
    ["1000 bytes are 1 MB, never 0 MB", 1000, "1 MB"],
    ["nothing at all is still 1 MB", 0, "1 MB"],
    ["a MiB and a half rounds up", 1_572_864, "2 MB"],
    ["250 MiB", 262_144_000, "250 MB"],
  ])("%s", (_name, bytes, text) => {
    expect(sizeText(bytes, "en-US-u-nu-latn")).toBe(text);
  });

  it("writes the decimal in the language's way", () => {
    expect(sizeText(1_610_612_736, "fr-FR-u-nu-latn")).toBe("1,5 GB");
  });
});

describe("home-shortened paths", () => {
  it.each([
    [
      "a path below a Linux home",
      "/home/x/.nvm/versions/node/v20.11.0/bin/node",
      "~/.nvm/versions/node/v20.11.0/bin/node",
    ],
    ["the home folder itself", "/home/x", "~"],
    ["a Windows profile folder", "C:\\Users\\x\\.cargo\\bin\\rustc.exe", "~\\.cargo\\bin\\rustc.exe"],
    ["Users and the drive in any case", "d:\\USERS\\Ana\\AppData\\Local\\mise\\bin", "~\\AppData\\Local\\mise\\bin"],
    ["a system program stays", "/usr/bin/python3", "/usr/bin/python3"],
    ["a folder merely named like home stays", "/homer/x/bin", "/homer/x/bin"],
    ["home not at the start stays", "/srv/home/x/bin", "/srv/home/x/bin"],
    [
      "a Windows path outside the profiles stays",
      "C:\\Program Files\\nodejs\\node.exe",
      "C:\\Program Files\\nodejs\\node.exe",
    ],
    ["root's home stays", "/root/.cargo/bin/rustc", "/root/.cargo/bin/rustc"],
  ])("%s", (_name, path, shown) => {
    expect(homeShortened(path)).toBe(shown);
  });
});

const INSTALLED: InstalledVersion[] = [
  {
    id: "v20.11.0",
    version: "20.11.0",
    path: "/home/x/.nvm/versions/node/v20.11.0",
    bytes: 0,
    isDefault: true,
    linked: false,
  },
  {
    id: "stable-x86_64-unknown-linux-gnu",
    version: "stable",
    path: "/home/x/.rustup/toolchains/stable",
    bytes: 0,
    isDefault: false,
    linked: false,
  },
];

describe("the job's version and from texts", () => {
  it.each([
    ["an installed id shows its version text", "stable-x86_64-unknown-linux-gnu", "stable"],
    ["an id not installed loses one leading v", "v22.1.0", "22.1.0"],
    ["only one v goes", "vv1", "v1"],
    ["an id without a v stays", "3.12.1", "3.12.1"],
    ["an installed v id uses its text", "v20.11.0", "20.11.0"],
  ])("%s", (_name, id, text) => {
    expect(versionText(id, INSTALLED)).toBe(text);
  });

  it.each([
    ["no from is the empty text", null, ""],
    ["an installed from shows its version", "stable-x86_64-unknown-linux-gnu", "stable"],
    ["a from not installed loses its v", "v18.19.0", "18.19.0"],
  ])("%s", (_name, from, text) => {
    expect(fromText({ from }, INSTALLED)).toBe(text);
  });

  it.each([
    ["an upgrade from a version to itself is in place", "upgrade", "stable", "stable", true],
    ["an upgrade to another version is not", "upgrade", "v20.10.0", "v20.11.0", false],
    ["another action never is", "install", "v20.11.0", "v20.11.0", false],
  ])("%s", (_name, action, from, version, inPlace) => {
    expect(isInPlaceUpdate({ action, from, version })).toBe(inPlace);
  });
});

describe("the hint after a new default", () => {
  it.each([
    ["rustup elsewhere", "rustup", false, false, "rt.applied.now"],
    ["rustup elsewhere with auto-apply", "rustup", false, true, "rt.applied.now"],
    ["rustup on Windows", "rustup", true, false, "rt.applied.now"],
    ["mise on Windows", "mise", true, false, "rt.applied.now"],
    ["uv on Windows", "uv", true, false, "rt.applied.now"],
    ["nvm on Windows has none", "nvm", true, false, null],
    ["nvm on Windows with auto-apply still none", "nvm", true, true, null],
    ["nvm with auto-apply", "nvm", false, true, "rt.applied.next"],
    ["uv with auto-apply", "uv", false, true, "rt.applied.next"],
    ["mise with auto-apply", "mise", false, true, "rt.applied.next"],
    ["nvm without auto-apply", "nvm", false, false, "rt.applied.newOnly"],
    ["uv without auto-apply", "uv", false, false, "rt.applied.hashR"],
    ["mise not set up in the shell has none", "mise", false, false, null],
    ["no manager, auto-apply off", null, false, false, null],
    ["no manager on Windows", null, true, false, null],
  ])("%s", (_name, manager, isWindows, autoApply, key) => {
    expect(appliedHint(manager, isWindows, autoApply)).toBe(key);
  });
  it.each([
    ["mise activated: its hook switches at the next prompt", false, "prompt", "rt.applied.next"],
    ["mise activated with auto-apply", true, "prompt", "rt.applied.next"],
    ["mise through its shims: from the next command", false, "command", "rt.applied.now"],
    ["mise through its shims with auto-apply", true, "command", "rt.applied.now"],
    ["mise not set up, auto-apply on", true, null, "rt.applied.next"],
  ])("%s", (_name, autoApply, switches, key) => {
    expect(appliedHint("mise", false, autoApply, switches)).toBe(key);
  });
});

const v = (version: string, line: string, tag: string | null = null): AvailableVersion => ({
  id: `v${version}`,
  version,
  tag,
  line,
  installed: false,
});

// A node listing, newest first: a pre-release on top, two LTS lines, a line of its own.
const NODE: AvailableVersion[] = [
  v("23.0.0-rc.1", "23", "pre-release"),
  v("22.3.0", "22", "latest"),
  v("22.2.0", "22"),
  v("21.7.3", "21"),
  v("20.11.1", "20", "LTS: Iron"),
  v("20.11.0", "20", "LTS: Iron"),
  v("20.2.0", "20"),
  v("18.19.0", "18", "LTS: Hydrogen"),
  v("18.18.2", "18", "LTS: Hydrogen"),
  v("2.0.0", "2"),
];
const RUST: AvailableVersion[] = [v("stable", ""), v("beta", ""), v("nightly", "")];
const SHORT: AvailableVersion[] = [
  v("3.13.0", "3.13"),
  v("3.12.4", "3.12"),
  v("3.12.3", "3.12"),
  v("3.13.0b1", "3.13", "pre-release"),
];
const MANY: AvailableVersion[] = Array.from({ length: 120 }, (_, i) => v(`1.${119 - i}.0`, ""));

const shown = (list: AvailableVersion[]) => list.map((x) => x.version);

describe("the picker's visible list", () => {
  it.each<[string, AvailableVersion[], string, PickMode, string[]]>([
    [
      "lines mode keeps the newest release of each line, no pre-release",
      NODE,
      "",
      "lines",
      ["22.3.0", "21.7.3", "20.11.1", "18.19.0", "2.0.0"],
    ],
    ["lts mode keeps every LTS version", NODE, "", "lts", ["20.11.1", "20.11.0", "18.19.0", "18.18.2"]],
    ["all mode keeps everything", NODE, "", "all", shown(NODE)],
    [
      "v20 finds every version beginning with 20, whatever the mode",
      NODE,
      "v20",
      "lts",
      ["20.11.1", "20.11.0", "20.2.0"],
    ],
    ["20 without the v finds the same", NODE, " 20 ", "lines", ["20.11.1", "20.11.0", "20.2.0"]],
    [
      "2 matches starts, not the middle",
      NODE,
      "2",
      "all",
      ["23.0.0-rc.1", "22.3.0", "22.2.0", "21.7.3", "20.11.1", "20.11.0", "20.2.0", "2.0.0"],
    ],
    ["lts finds tags in any case", NODE, "lts", "lines", ["20.11.1", "20.11.0", "18.19.0", "18.18.2"]],
    ["a tag's word in capitals", NODE, "IRON", "all", ["20.11.1", "20.11.0"]],
    ["pre finds the pre-release by its tag", NODE, "pre", "lines", ["23.0.0-rc.1"]],
    ["a list without lines shows all in lines mode", RUST, "", "lines", ["stable", "beta", "nightly"]],
    ["eight or fewer stay in lines mode whatever is asked", SHORT, "", "all", ["3.13.0", "3.12.4"]],
    [
      "lts asked of a list without LTS shows lines",
      NODE.filter((x) => !x.tag?.startsWith("LTS")),
      "",
      "lts",
      ["22.3.0", "21.7.3", "20.2.0", "2.0.0"],
    ],
  ])("%s", (_name, list, filter, mode, expected) => {
    expect(shown(visibleVersions(list, filter, mode))).toEqual(expected);
  });

  it("a tag is found by the words its badge shows in the user's language, and by its own", () => {
    const french = (tag: string) => (tag === "pre-release" ? "préversion" : tag);
    expect(shown(visibleVersions(NODE, "préver", "all", french))).toEqual(["23.0.0-rc.1"]);
    expect(shown(visibleVersions(NODE, "pre-rel", "all", french))).toEqual(["23.0.0-rc.1"]);
    expect(shown(visibleVersions(NODE, "iron", "all", french))).toEqual(["20.11.1", "20.11.0"]);
  });

  it("120 versions without lines are all visible, for the screen to cut at 40", () => {
    expect(visibleVersions(MANY, "", "lines").length).toBe(120);
  });

  it.each<[string, AvailableVersion[], PickMode[]]>([
    ["a node list offers the three modes", NODE, ["lines", "lts", "all"]],
    ["a rustup list offers only all", RUST, ["all"]],
    ["a list with lines and no LTS", SHORT, ["lines", "all"]],
  ])("%s", (_name, list, modes) => {
    expect(modesOffered(list)).toEqual(modes);
  });
});

describe("the platform variants of the texts", () => {
  it.each([
    ["not loaded elsewhere speaks of the shell", "not_loaded", false, "rt.issue.not_loaded"],
    ["not loaded on Windows speaks of PATH", "not_loaded", true, "rt.issue.not_loaded.win"],
    ["shadowed is one text everywhere", "shadowed", true, "rt.issue.shadowed"],
    ["other elsewhere", "other", false, "rt.issue.other"],
  ])("%s", (_name, kind, isWindows, key) => {
    expect(issueKey(kind, isWindows)).toBe(key);
  });

  it.each([
    ["mise goes to ~/.local/bin elsewhere", false, { key: "rt.mise.intro", dir: "~/.local/bin" }],
    ["mise goes below LOCALAPPDATA on Windows", true, { key: "rt.mise.introWin", dir: "%LOCALAPPDATA%\\mise\\bin" }],
  ])("%s", (_name, isWindows, expected) => {
    expect(miseIntro(isWindows)).toEqual(expected);
  });

  it.each([
    ["the PATH backup folder here", false, "~/.config/corvantis/path"],
    ["the PATH backup folder on Windows", true, "~\\.config\\corvantis\\path"],
  ])("%s", (_name, isWindows, dir) => {
    expect(pathBackupDir(isWindows)).toBe(dir);
  });
});
