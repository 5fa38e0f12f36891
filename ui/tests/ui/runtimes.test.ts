// The Runtimes tab in Chromium and in WebKitGTK against the fake runtimes commands: the order of its fetches,
// the cards and their version rows, the job panel through a job's life, the install picker,
// the mise panel, and the PATH fix, auto-apply and project panels.
import { describe, expect, it } from "vitest";
import { rejects, until } from "./harness";
import { pageSuite } from "./page_suite";
import type { TestLocator as Locator, TestPage as Page } from "./test_page";
import type { AvailableVersion, VersionChange } from "../../src/runtimes/records";
import { FakeRuntimes, HOME, nodeVersion } from "./runtimes_fake";

let rt: FakeRuntimes;

const suite = pageSuite({
  webkit: true,
  setup: (native) => {
    rt = new FakeRuntimes(native);
  },
});

const RUNTIMES_CALLS = ["runtimes_scan", "runtimes_updates"];
const sequence = () =>
  suite.native.calls
    .filter((c) => RUNTIMES_CALLS.includes(c.cmd))
    .map((c) => (c.cmd === "runtimes_scan" ? `scan(${String(c.args.force)})` : "updates"));

async function openTab(): Promise<Page> {
  const page = await suite.native.open("main");
  await page.locator('.tab[data-tab="versions"]').click();
  await page.waitForSelector(".rt");
  await until(() => suite.native.callsOf("runtimes_updates").length >= 1, "the opening fetches ended");
  return page;
}

const card = (page: Page, lang: string) => page.locator(`.rt-card[data-lang="${lang}"]`);
const row = (page: Page, lang: string, id: string) => card(page, lang).locator(`.rt-list > li[data-id="${id}"]`);
const rowButtons = (r: Locator) => r.locator("button").allTextContents();
// Every button of the cards outside a job panel, with whether it can be pressed.
const cardButtons = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLButtonElement>(".rt-card button")]
      .filter((b) => !b.closest(".rt-job"))
      .map((b) => [b.textContent, !b.disabled]),
  );
const parts = (l: Locator) => l.locator("> *").allTextContents();

describe("opening the tab", () => {
  it("scans from the cache, then afresh, then fetches updates; the job and auto-apply beside", async () => {
    await openTab();
    expect(sequence()).toEqual(["scan(false)", "scan(true)", "updates"]);
    expect(suite.native.callsOf("runtimes_job").length).toBe(1);
    expect(suite.native.callsOf("runtimes_auto_apply").length).toBe(1);
  });

  it("each showing of the window runs the three sequences again", async () => {
    const page = await openTab();
    await suite.native.emit("main", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: "versions" });
    await until(() => sequence().length === 6, "the second round ended");
    expect(sequence()).toEqual(["scan(false)", "scan(true)", "updates", "scan(false)", "scan(true)", "updates"]);
    expect(suite.native.callsOf("runtimes_job").length).toBe(2);
    expect(await page.locator(".rt-card").count()).toBe(3);
  });

  it("a first scan that keeps failing shows its banner under the scanning text; the second scan still runs", async () => {
    suite.native.commands.runtimes_scan = rejects({ code: "internal", message: "probe timed out" });
    const page = await openTab();
    expect(sequence()).toEqual(["scan(false)", "scan(true)", "updates"]);
    expect(await page.locator(".rt > *").allInnerTexts()).toEqual(["Scanning…", "probe timed out"]);
    expect(await page.locator(".rt .banner.error").count()).toBe(1);
  });

  it("a failed auto-apply fetch hides the switch; a failed update fetch shows no update buttons", async () => {
    suite.native.commands.runtimes_auto_apply = rejects("no answer");
    suite.native.commands.runtimes_updates = rejects("no answer");
    const page = await openTab();
    await page.waitForSelector(".rt-card");
    expect(await page.locator(".rt-auto").count()).toBe(0);
    expect(await page.locator(".rt-update").count()).toBe(0);
  });
});

describe("the cards", () => {
  it("a managed language: its badge, what terminals run, the default row without changes and the other with both", async () => {
    const page = await openTab();
    const node = card(page, "node");
    expect(await node.locator("h2").innerText()).toBe("Node.js");
    expect(await node.locator(".rt-manager").innerText()).toBe("nvm 0.40.1");
    expect(await parts(node.locator(".rt-active"))).toEqual([
      "Terminal runs",
      "20.11.0",
      "~/.nvm/versions/node/v20.11.0/bin/node",
    ]);
    expect(await node.locator(".rt-path").getAttribute("title")).toBe(`${HOME}/.nvm/versions/node/v20.11.0/bin/node`);
    expect(await row(page, "node", "v20.11.0").getAttribute("class")).toBe("is-default");
    expect(await parts(row(page, "node", "v20.11.0"))).toEqual(["20.11.0", "Default", "200 MB", ""]);
    expect(await rowButtons(row(page, "node", "v20.11.0"))).toEqual([]);
    expect(await rowButtons(row(page, "node", "v18.19.0"))).toEqual(["Make default", "Uninstall"]);
    expect(await node.locator(".row.tight button").allTextContents()).toEqual([
      "Install version…",
      "Set for a project…",
    ]);
  });

  it.each([
    [
      "a language outside any manager reads as System and read-only",
      "python",
      "System",
      "Installed outside a version manager Corvantis supports (nvm, rustup, uv, mise), so it is shown but not changed.",
    ],
    ["a size of one GiB reads 1.0 GB", "rust", "rustup 1.27.1", null],
  ])("%s", async (_name, lang, badge, readOnly) => {
    const page = await openTab();
    expect(await card(page, lang).locator(".rt-manager").innerText()).toBe(badge);
    if (readOnly) {
      expect(await card(page, lang).locator(".rt-read-only").innerText()).toBe(readOnly);
      expect(await card(page, lang).locator("button").count()).toBe(0);
    } else {
      expect(await card(page, lang).locator(".rt-size").innerText()).toBe("1.0 GB");
    }
  });

  it.each<[string, VersionChange, string, string]>([
    [
      "a line's newer release on a version that is not the default",
      { lang: "node", from: "v18.19.0", fromVersion: "18.19.0", to: "v18.20.4", toVersion: "18.20.4" },
      "v18.19.0",
      "Install 18.20.4, the newest release of this line. This version stays installed until you remove it.",
    ],
    [
      "on the default it speaks of the new default",
      { lang: "node", from: "v20.11.0", fromVersion: "20.11.0", to: "v20.18.1", toVersion: "20.18.1" },
      "v20.11.0",
      "Install 20.18.1, the newest release of this line, and make it the default. This version stays installed until you remove it.",
    ],
    [
      "a channel updated in place names the channel",
      {
        lang: "rust",
        from: "stable-x86_64-unknown-linux-gnu",
        fromVersion: "stable",
        to: "stable-x86_64-unknown-linux-gnu",
        toVersion: "1.83.0",
      },
      "stable-x86_64-unknown-linux-gnu",
      "Update stable to 1.83.0 (rustup update). Everything that uses stable gets the new release.",
    ],
  ])("update tooltip: %s", async (_name, change, id, title) => {
    rt.updates = [change];
    const page = await openTab();
    const button = row(page, change.lang, id).locator(".rt-update");
    expect(await button.innerText()).toBe(`↑ ${change.toVersion}`);
    expect(await button.getAttribute("title")).toBe(title);
    await button.click();
    await until(() => suite.native.callsOf("runtimes_upgrade").length === 1, "the upgrade was asked for");
    expect(suite.native.callsOf("runtimes_upgrade")[0].args).toEqual({
      lang: change.lang,
      from: change.from,
      to: change.to,
    });
  });

  it("the issue banner fills its placeholders and offers the fix", async () => {
    rt.find("node").issue = { kind: "not_loaded", expected: "20.11.0", fix: ["~/.nvm"] };
    rt.find("node").active = null;
    const page = await openTab();
    expect(await card(page, "node").locator(".rt-issue-text").innerText()).toBe(
      "New terminals run nothing, not the default 20.11.0: nvm is not set up in your shell.",
    );
    expect(await parts(card(page, "node").locator(".rt-active"))).toEqual(["Terminal runs", "Not on PATH"]);
    expect(await card(page, "node").locator(".rt-fix-toggle").innerText()).toBe("Fix PATH…");
  });

  it("Uninstall asks with the size; confirming runs the job, Cancel closes the question", async () => {
    const page = await openTab();
    const old = row(page, "node", "v18.19.0");
    await old.locator(".rt-uninstall").click();
    expect(await old.locator(".rt-uninstall-question").innerText()).toBe("Uninstall 18.19.0? This frees 200 MB.");
    await old.locator("button", { hasText: "Cancel" }).click();
    expect(await rowButtons(old)).toEqual(["Make default", "Uninstall"]);
    await old.locator(".rt-uninstall").click();
    await old.locator(".rt-uninstall-confirm").click();
    await until(() => suite.native.callsOf("runtimes_run").length === 1, "the uninstall ran");
    expect(suite.native.callsOf("runtimes_run")[0].args).toEqual({
      lang: "node",
      action: "uninstall",
      version: "v18.19.0",
    });
  });

  // What changed on the computer since the tab's last scan, so that the native side refuses.
  const madeDefault = () => {
    const node = rt.find("node");
    node.default = "v18.19.0";
    for (const v of node.installed) v.isDefault = v.id === "v18.19.0";
  };
  const uninstalled = () => {
    rt.find("node").installed = rt.find("node").installed.filter((v) => v.id !== "v18.19.0");
  };
  const jobElsewhere = () => {
    // Started from another window: this tab has not fetched it yet.
    rt.startQuietly({ lang: "python", action: "install", version: "3.13.0", from: null });
  };
  it.each([
    [
      "en",
      "an uninstall of what became the default",
      madeDefault,
      ".rt-uninstall",
      "This is the default version; choose another default first.",
    ],
    [
      "ru",
      "an uninstall of what became the default",
      madeDefault,
      ".rt-uninstall",
      "Это версия по умолчанию; сначала сделайте по умолчанию другую.",
    ],
    ["en", "an uninstall of what is gone", uninstalled, ".rt-uninstall", "v18.19.0 is not installed."],
    ["ja", "an uninstall of what is gone", uninstalled, ".rt-uninstall", "v18.19.0 はインストールされていません。"],
    ["en", "a change while another runs", jobElsewhere, ".rt-make-default", "Another version change is still running."],
    [
      "vi",
      "a change while another runs",
      jobElsewhere,
      ".rt-make-default",
      "Một thay đổi phiên bản khác vẫn đang chạy.",
    ],
  ] as const)("in %s %s is refused in the tab's banner in words", async (lang, _name, change, button, text) => {
    suite.native.language = { pref: lang, resolved: lang };
    const page = await openTab();
    change();
    const old = row(page, "node", "v18.19.0");
    await old.locator(button).click();
    if (button === ".rt-uninstall") await old.locator(".rt-uninstall-confirm").click();
    await page.locator(".rt > .banner.error").waitFor();
    expect(await page.locator(".rt > .banner.error").innerText()).toBe(text);
  });

  it("a failure without a reason shows its message in the tab's banner", async () => {
    suite.native.commands.runtimes_run = rejects({ code: "internal", message: "cannot start a thread: Resource busy" });
    const page = await openTab();
    await row(page, "node", "v18.19.0").locator(".rt-make-default").click();
    expect(await page.locator(".rt > .banner.error").innerText()).toBe("cannot start a thread: Resource busy");
  });
});

describe("a job", () => {
  it("Make default runs a job: sliding bar, then 42%, Cancel asks, and the end names the change with its hint", async () => {
    const page = await openTab();
    await row(page, "node", "v18.19.0").locator(".rt-make-default").click();
    await page.waitForSelector('.rt-card[data-lang="node"] .rt-job');
    const node = card(page, "node");
    expect(await parts(node.locator(".rt-job-head"))).toEqual(["Making Node.js 18.19.0 the default…", "", "Cancel"]);
    expect(await node.locator(".rt-progress").getAttribute("class")).toBe("rt-progress indeterminate");
    expect(await node.locator(".rt-percent").count()).toBe(0);

    rt.progress(42.4, "Downloading https://nodejs.org/dist/v18.19.0 <b>");
    await node.locator(".rt-percent").waitFor();
    expect(await node.locator(".rt-percent").innerText()).toBe("42%");
    expect(await node.locator(".rt-progress").getAttribute("class")).toBe("rt-progress");
    expect(await node.locator(".rt-bar").getAttribute("style")).toBe("width: 42.4%;");
    expect(await node.locator(".rt-job-line").innerText()).toBe("Downloading https://nodejs.org/dist/v18.19.0 <b>");

    await node.locator(".rt-job button", { hasText: "Cancel" }).click();
    await until(() => suite.native.callsOf("runtimes_cancel").length === 1, "the cancel was asked for");

    rt.finish();
    await node.locator(".rt-job-done").waitFor();
    expect(await node.locator(".rt-job-done").getAttribute("class")).toBe("banner info rt-job-done");
    expect(await node.locator(".rt-result").innerText()).toBe(
      "Done: Node.js 18.19.0.\nOpen terminals keep the old version. Turn on “Apply right away” to switch them too.",
    );
    await until(
      async () => (await row(page, "node", "v18.19.0").getAttribute("class")) === "is-default",
      "the Default badge moved",
    );
    expect(await row(page, "node", "v18.19.0").locator(".badge").innerText()).toBe("Default");
    expect(await row(page, "node", "v20.11.0").locator(".badge").count()).toBe(0);
    await node.locator(".rt-job-done button", { hasText: "Close" }).click();
    expect(await node.locator(".rt-job-done").count()).toBe(0);
  });

  it("a job ended from outside says so instead of its last line", async () => {
    const page = await openTab();
    await row(page, "node", "v18.19.0").locator(".rt-make-default").click();
    const node = card(page, "node");
    await node.locator(".rt-job").waitFor();
    rt.progress(45, "Downloading node 45%");
    rt.finish({ error: "/home/ana/.local/bin/mise was ended from outside (SIGKILL)", signal: "SIGKILL" });
    await node.locator(".rt-job-done").waitFor();
    expect(await node.locator(".rt-job-done").getAttribute("class")).toBe("banner error rt-job-done");
    expect(await node.locator(".rt-result").innerText()).toBe("Stopped from outside (SIGKILL) before it finished.");
  });

  it("the hint after Make default with mise says what is true for how mise is set up", async () => {
    const go = {
      manager: "mise",
      managerVersion: "2024.12.0",
      installed: [
        {
          id: "1.23.4",
          version: "1.23.4",
          path: `${HOME}/.local/share/mise/installs/go/1.23.4`,
          bytes: 1,
          isDefault: true,
          linked: false,
        },
        {
          id: "1.22.0",
          version: "1.22.0",
          path: `${HOME}/.local/share/mise/installs/go/1.22.0`,
          bytes: 1,
          isDefault: false,
          linked: false,
        },
      ],
      default: "1.23.4",
      projectFile: "mise.toml",
      installManager: null,
      addable: false,
    };
    Object.assign(rt.find("go"), go, { switches: "prompt" });
    const page = await openTab();
    const cases: [string, string, string][] = [
      ["prompt", "1.22.0", "Open terminals switch at the next prompt."],
      ["command", "1.23.4", "Applies from the next command on, also in open terminals."],
    ];
    for (const [switches, id, hint] of cases) {
      rt.find("go").switches = switches;
      const scans = suite.native.callsOf("runtimes_scan").length;
      await suite.native.emitAll("runtimes://changed", null);
      await until(() => suite.native.callsOf("runtimes_scan").length > scans, "the tab scanned");
      await row(page, "go", id).locator(".rt-make-default").click();
      await card(page, "go").locator(".rt-job").waitFor();
      rt.finish();
      await card(page, "go").locator(".rt-job-done").waitFor();
      expect(await card(page, "go").locator(".rt-result").innerText()).toBe(`Done: Go ${id}.\n${hint}`);
      await card(page, "go").locator(".rt-job-done button").click();
    }
  });

  it("a running job disables every job button on every card but Set for a project…", async () => {
    rt.updates = [{ lang: "node", from: "v18.19.0", fromVersion: "18.19.0", to: "v18.20.4", toVersion: "18.20.4" }];
    rt.lists.set("node", { versions: [av("22.3.0", "22")], fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-avail button").waitFor();
    await page.locator('.rt-add .chip[data-lang="go"]').click();
    await card(page, "go").locator(".rt-mise").waitFor();
    await card(page, "go").locator(".rt-mise button.primary").click();
    await until(() => suite.native.callsOf("runtimes_run").length === 1, "the mise install ran");
    await card(page, "go").locator(".rt-job").waitFor();
    expect(await cardButtons(page)).toEqual([
      ["↑ 18.20.4", false],
      ["Make default", false],
      ["Uninstall", false],
      ["Install version…", false],
      ["Set for a project…", true],
      ["Install", false],
      ["Install version…", false],
      ["Set for a project…", true],
    ]);
    await card(page, "node").locator(".rt-project-toggle").click();
    expect(await card(page, "node").locator(".rt-choose").isEnabled()).toBe(true);
  });

  it.each([
    [
      "a failure shows the tool's lines under Failed",
      { error: "nvm: 404 Not Found" },
      "banner error rt-job-done",
      "Failed: nvm: 404 Not Found",
    ],
    [
      "a failure of the system reads in words, its detail left to the log",
      { error: "No space left on device", reason: "disk_full" },
      "banner error rt-job-done",
      "Failed: The disk is full, so Corvantis could not save. Free some space and try again.",
    ],
    ["a cancelled job says only Cancelled.", { cancelled: true }, "banner info rt-job-done", "Cancelled."],
  ])("%s", async (_name, outcome, className, text) => {
    const page = await openTab();
    await row(page, "node", "v18.19.0").locator(".rt-make-default").click();
    await card(page, "node").locator(".rt-job").waitFor();
    rt.finish(outcome);
    await card(page, "node").locator(".rt-job-done").waitFor();
    expect(await card(page, "node").locator(".rt-job-done").getAttribute("class")).toBe(className);
    expect(await card(page, "node").locator(".rt-result").innerText()).toBe(text);
  });

  it("an upgrade in place and one to a new version name their versions", async () => {
    rt.job = {
      lang: "rust",
      action: "upgrade",
      version: "stable-x86_64-unknown-linux-gnu",
      from: "stable-x86_64-unknown-linux-gnu",
      running: true,
      percent: null,
      line: "",
      error: null,
      cancelled: false,
      startedAt: 0,
      signal: null,
      reason: null,
    };
    const page = await openTab();
    await card(page, "rust").locator(".rt-job").waitFor();
    expect(await card(page, "rust").locator(".rt-job-head > span").first().innerText()).toBe("Updating Rust stable…");
    rt.finish();
    await card(page, "rust").locator(".rt-job-done").waitFor();
    expect(await card(page, "rust").locator(".rt-result").innerText()).toBe("Done: Rust stable is up to date.");

    rt.job = {
      lang: "node",
      action: "upgrade",
      version: "v20.18.1",
      from: "v20.11.0",
      running: false,
      percent: 100,
      line: "",
      error: null,
      cancelled: false,
      startedAt: 0,
      signal: null,
      reason: null,
    };
    await suite.native.emitAll("runtimes://job", rt.job);
    await card(page, "node").locator(".rt-job-done").waitFor();
    expect(await card(page, "node").locator(".rt-result").innerText()).toBe(
      "Done: Node.js 20.18.1. 20.11.0 is still installed; uninstall it if you no longer need it.",
    );
  });
});

const av = (version: string, line: string, tag: string | null = null, installed = false): AvailableVersion => ({
  id: line === "" ? version : `v${version}`,
  version,
  tag,
  line,
  installed,
});

describe("the install picker", () => {
  const NODE_LIST = [
    av("23.0.0-rc.1", "23", "pre-release"),
    av("22.3.0", "22", "latest"),
    av("22.2.0", "22"),
    av("20.11.1", "20", "LTS: Iron"),
    av("20.11.0", "20", "LTS: Iron", true),
    av("18.20.4", "18", "LTS: Hydrogen"),
    av("18.19.0", "18", "LTS: Hydrogen", true),
    av("16.20.2", "16", "LTS: Gallium"),
    av("14.21.3", "14", "LTS: Fermium"),
  ];
  const versionsShown = (page: Page) => card(page, "node").locator(".rt-avail .rt-version").allTextContents();

  it("Escape closes the picker and gives the focus back to its button", async () => {
    rt.lists.set("node", { versions: NODE_LIST, fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-filter").press("Escape");
    await card(page, "node").locator(".rt-picker").waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.matches(".rt-install"))).toBe(true);
  });

  it("nine node versions offer the three modes; lines hide the pre-release, a typed v20 finds the 20s", async () => {
    rt.lists.set("node", { versions: NODE_LIST, fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-avail li").first().waitFor();
    expect(await card(page, "node").locator(".rt-picker h3").innerText()).toBe("Install Node.js");
    expect(await card(page, "node").locator(".rt-filters .chip").allTextContents()).toEqual([
      "Newest of each line",
      "LTS",
      "All (9)",
    ]);
    expect(await versionsShown(page)).toEqual(["22.3.0", "20.11.1", "18.20.4", "16.20.2", "14.21.3"]);
    expect(await card(page, "node").locator('.rt-avail li[data-id="v22.3.0"] .badge').innerText()).toBe("latest");
    await card(page, "node").locator('.chip[data-mode="lts"]').click();
    expect(await versionsShown(page)).toEqual(["20.11.1", "20.11.0", "18.20.4", "18.19.0", "16.20.2", "14.21.3"]);
    expect(await parts(card(page, "node").locator('.rt-avail li[data-id="v20.11.0"]'))).toEqual([
      "20.11.0",
      "LTS: Iron",
      "",
      "installed",
    ]);
    await card(page, "node").locator(".rt-filter").fill("v20");
    expect(await versionsShown(page)).toEqual(["20.11.1", "20.11.0"]);
    expect(await card(page, "node").locator(".chip.on").count()).toBe(0);
    await card(page, "node").locator('.rt-avail li[data-id="v20.11.1"] button').click();
    await until(() => suite.native.callsOf("runtimes_run").length === 1, "the install ran");
    expect(suite.native.callsOf("runtimes_run")[0].args).toEqual({
      lang: "node",
      action: "install",
      version: "v20.11.1",
    });
    expect(await card(page, "node").locator(".rt-picker").count()).toBe(0);
  });

  it("the tags Corvantis gives are in the user's language, a manager's own as it wrote it", async () => {
    rt.lists.set("node", { versions: NODE_LIST, fetchedAt: Date.now(), stale: false });
    suite.native.language = { pref: "ru", resolved: "ru" };
    const page = await openTab();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator('.chip[data-mode="all"]').click();
    const badge = (id: string) => card(page, "node").locator(`.rt-avail li[data-id="${id}"] .badge`).innerText();
    expect(await badge("v23.0.0-rc.1")).toBe("предварительная");
    expect(await badge("v22.3.0")).toBe("последняя");
    expect(await badge("v20.11.0")).toBe("LTS: Iron");
  });

  it("rustup's three channels show without chips; a typed channel installs trimmed; a stale list says so", async () => {
    rt.lists.set("rust", {
      versions: [av("stable", ""), av("beta", ""), av("nightly", "")],
      fetchedAt: Date.now() - 3 * 3_600_000,
      stale: true,
    });
    const page = await openTab();
    const rust = card(page, "rust");
    await rust.locator(".rt-install").click();
    await rust.locator(".rt-avail li").first().waitFor();
    expect(await rust.locator(".rt-filters").count()).toBe(0);
    expect(await rust.locator(".rt-avail .rt-version").allTextContents()).toEqual(["stable", "beta", "nightly"]);
    expect(await rust.locator(".rt-stale").innerText()).toBe("Offline: list from 3 hours ago.");
    expect(await rust.locator(".rt-form button").isEnabled()).toBe(false);
    await rust.locator(".rt-custom").fill("  1.82.0 ");
    await rust.locator(".rt-custom").press("Enter");
    await until(() => suite.native.callsOf("runtimes_run").length === 1, "the typed install ran");
    expect(suite.native.callsOf("runtimes_run")[0].args).toEqual({
      lang: "rust",
      action: "install",
      version: "1.82.0",
    });
  });

  it.each([
    ["en", "“1..2” is not a version."],
    ["es", "«1..2» no es una versión."],
  ] as const)("in %s a typed text that is no version is refused in the tab's banner in words", async (lang, text) => {
    suite.native.language = { pref: lang, resolved: lang };
    rt.lists.set("rust", { versions: [av("stable", "")], fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    const rust = card(page, "rust");
    await rust.locator(".rt-install").click();
    await rust.locator(".rt-custom").fill("1..2");
    await rust.locator(".rt-custom").press("Enter");
    await page.locator(".rt > .banner.error").waitFor();
    expect(await page.locator(".rt > .banner.error").innerText()).toBe(text);
  });

  it("a listing that does not come can be stopped: Cancel and closing both stop it; one past its limit says so", async () => {
    let release = () => {};
    rt.listingGate = new Promise<void>((resolve) => {
      release = resolve;
    });
    rt.lists.set("node", { versions: [av("22.3.0", "22")], fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    const node = card(page, "node");
    await node.locator(".rt-install").click();
    expect(await parts(node.locator(".rt-loading"))).toEqual(["Loading versions…", "Cancel"]);
    await node.locator(".rt-loading-cancel").click();
    await node.locator(".rt-picker").waitFor({ state: "detached" });
    expect(suite.native.callsOf("runtimes_available_cancel").map((c) => c.args)).toEqual([{ lang: "node" }]);

    // Closing the picker by its button while it waits stops the listing too.
    await node.locator(".rt-install").click();
    await node.locator(".rt-loading").waitFor();
    await node.locator(".rt-install").click();
    await node.locator(".rt-picker").waitFor({ state: "detached" });
    expect(suite.native.callsOf("runtimes_available_cancel")).toHaveLength(2);

    // A list that came is nothing to stop.
    release();
    rt.listingGate = null;
    await node.locator(".rt-install").click();
    await node.locator(".rt-avail li").first().waitFor();
    await node.locator(".rt-install").click();
    expect(suite.native.callsOf("runtimes_available_cancel")).toHaveLength(2);

    suite.native.commands.runtimes_available = rejects({
      code: "timed_out",
      message: `${HOME}/.local/bin/mise took too long`,
    });
    await node.locator(".rt-install").click();
    await node.locator(".rt-picker .banner.error").waitFor();
    expect(await node.locator(".rt-picker .banner.error").innerText()).toBe(
      "No version list came within 60 seconds. Close and open the list to try again.",
    );
  });

  it("120 visible versions show their first 40 and say so; a failed listing shows its message", async () => {
    rt.lists.set("node", {
      versions: Array.from({ length: 120 }, (_, i) => av(`0.${119 - i}.0`, "")),
      fetchedAt: Date.now(),
      stale: false,
    });
    const page = await openTab();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-avail li").first().waitFor();
    expect(await card(page, "node").locator(".rt-avail li").count()).toBe(40);
    expect(await card(page, "node").locator(".rt-more").innerText()).toBe("Showing 40 of 120. Type to filter.");
    expect(await card(page, "node").locator(".rt-filters .chip").count()).toBe(0);

    suite.native.commands.runtimes_available = rejects({ code: "failed", message: "nvm ls-remote timed out" });
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-install").click();
    await card(page, "node").locator(".rt-picker .banner.error").waitFor();
    expect(await card(page, "node").locator(".rt-picker .banner.error").innerText()).toBe("nvm ls-remote timed out");
    expect(await card(page, "node").locator(".rt-picker .muted").count()).toBe(0);
  });
});

describe("adding a language through mise", () => {
  it("a chip opens the card at the mise panel; once mise is in, the card moves on to the install picker", async () => {
    rt.lists.set("go", { versions: [av("1.23.4", "1.23")], fetchedAt: Date.now(), stale: false });
    const page = await openTab();
    expect(await page.locator(".rt-add .chip").allTextContents()).toEqual(["+ Go"]);
    expect(await card(page, "go").count()).toBe(0);
    await page.locator('.rt-add .chip[data-lang="go"]').click();
    const go = card(page, "go");
    expect(await go.locator(".rt-manager").count()).toBe(0);
    expect(await go.locator(".rt-read-only").count()).toBe(0);
    expect(await go.locator(".rt-mise h3").innerText()).toBe("Install mise");
    expect(await go.locator(".rt-mise .muted").innerText()).toContain("puts it in ~/.local/bin.");
    expect(await page.locator(".rt-add").count()).toBe(0);
    await go.locator(".rt-mise button.primary").click();
    await go.locator(".rt-job").waitFor();
    expect(await go.locator(".rt-job-head > span").first().innerText()).toBe("Installing mise…");
    expect(await go.locator(".rt-close-adding").count()).toBe(0);
    rt.finish();
    await go.locator(".rt-picker").waitFor();
    expect(await go.locator(".rt-result").innerText()).toBe("mise is installed. Now pick a Go version to install.");
    expect(await go.locator(".rt-manager").innerText()).toBe("mise 2024.12.0");
    await go.locator(".rt-close-adding").click();
    expect(await card(page, "go").count()).toBe(0);
  });
});

describe("the fix panel", () => {
  it.each([
    [
      "folders still missing are highlighted; nothing added before offers no undo",
      {
        kind: "path",
        file: "HKEY_CURRENT_USER\\Environment\\Path",
        lines: [`${HOME}/.cargo/bin`, `${HOME}/.local/bin`],
        current: [],
        own: [],
      },
      [
        ["~/.cargo/bin", true],
        ["~/.local/bin", true],
      ],
      false,
    ],
    [
      "all already present: no highlight and the undo link",
      {
        kind: "path",
        file: "HKEY_CURRENT_USER\\Environment\\Path",
        lines: [`${HOME}/.cargo/bin`],
        current: [`${HOME}/.cargo/bin`],
        own: [`${HOME}/.cargo/bin`],
      },
      [["~/.cargo/bin", false]],
      true,
    ],
    [
      "another language's folders only: no undo here",
      {
        kind: "path",
        file: "HKEY_CURRENT_USER\\Environment\\Path",
        lines: [`${HOME}/.cargo/bin`, `${HOME}/.nvm/bin`],
        current: [`${HOME}/.nvm/bin`],
        own: [],
      },
      [
        ["~/.cargo/bin", true],
        ["~/.nvm/bin", false],
      ],
      false,
    ],
  ])("%s", async (_name, fix, lines, undo) => {
    rt.find("rust").issue = { kind: "shadowed", expected: "stable", fix: ["~/.cargo/bin"] };
    rt.fixes.set("rust", fix);
    const page = await openTab();
    const rust = card(page, "rust");
    await rust.locator(".rt-fix-toggle").click();
    await rust.locator(".rt-fix").waitFor();
    expect(await rust.locator(".rt-fix h3").innerText()).toBe("Add to your account's PATH");
    expect(await rust.locator(".rt-fix > .muted").innerText()).toBe(
      "Corvantis puts these folders at the front of PATH, for new terminals through its block in your shell's " +
        "start-up file and for sessions after your next login through ~/.config/environment.d, and keeps the old " +
        "value in ~/.config/corvantis/path. Nothing else changes; no administrator rights needed.",
    );
    const spans = await rust.locator(".rt-pre > span").all();
    expect(
      await Promise.all(
        spans.map(async (s) => [(await s.innerText()).trim(), (await s.getAttribute("class")) === "rt-added"]),
      ),
    ).toEqual(lines);
    expect(await rust.locator(".rt-undo").count()).toBe(undo ? 1 : 0);
    if (undo)
      expect(await rust.locator(".rt-undo").innerText()).toBe("Remove the folders Corvantis added to PATH for Rust");
  });

  it("Add and save shows the backup and rescans; undo rescans and closes; a failure leaves only its banner", async () => {
    rt.find("rust").issue = { kind: "shadowed", expected: "stable", fix: ["~/.cargo/bin"] };
    rt.fixes.set("rust", {
      kind: "path",
      file: "HKEY_CURRENT_USER\\Environment\\Path",
      lines: [`${HOME}/.cargo/bin`],
      current: [`${HOME}/.cargo/bin`],
      own: [`${HOME}/.cargo/bin`],
    });
    const page = await openTab();
    const rust = card(page, "rust");
    await rust.locator(".rt-fix-toggle").click();
    const scansBefore = suite.native.callsOf("runtimes_scan").length;
    await rust.locator(".rt-fix button.primary").click();
    await rust.locator(".rt-fix-done").waitFor();
    expect(await rust.locator(".rt-fix-done").innerText()).toBe(
      "Saved. Open a new terminal to use it.\nBackup: ~/.config/corvantis/path/path-before-1700000000.txt",
    );
    await until(() => suite.native.callsOf("runtimes_scan").length === scansBefore + 1, "the tab scanned");
    expect(suite.native.callsOf("runtimes_scan").at(-1)?.args).toEqual({ force: false });
    expect(await rust.locator(".rt-undo").count()).toBe(0);
    await rust.locator(".rt-fix button", { hasText: "Close" }).click();

    await rust.locator(".rt-fix-toggle").click();
    await rust.locator(".rt-undo").click();
    await rust.locator(".rt-fix").waitFor({ state: "detached" });
    expect(suite.native.callsOf("runtimes_shell_undo").map((c) => c.args)).toEqual([{ lang: "rust" }]);

    suite.native.commands.runtimes_shell_apply = rejects({
      code: "internal",
      message: "cannot write /home/ana/.config/corvantis/path/added.txt",
    });
    await rust.locator(".rt-fix-toggle").click();
    await rust.locator(".rt-fix button.primary").click();
    await rust.locator(".rt-fix-error").waitFor();
    expect(await rust.locator(".rt-fix, .rt-fix-error").allInnerTexts()).toEqual([
      "cannot write /home/ana/.config/corvantis/path/added.txt",
    ]);
  });
});

describe("after the fix", () => {
  it.each([
    [
      "a shell it cannot set up hears that only the next login sees the change",
      () => (rt.unsupportedShell = "fish"),
      "Saved for sessions after your next login. Your shell's start-up file was not changed, so terminals opened " +
        "before then keep the old PATH.",
    ],
    [
      "a fix the check after it finds not taken says what a new terminal still runs",
      () => (rt.stillRuns = `${HOME}/opt/rust-1.70/bin/rustc`),
      "Saved, but a new terminal still runs ~/opt/rust-1.70/bin/rustc: something your shell reads after " +
        "Corvantis's block puts another copy first in PATH.",
    ],
  ])("%s", async (_name, arrange, said) => {
    rt.find("rust").issue = { kind: "shadowed", expected: "stable", fix: ["~/.cargo/bin"] };
    rt.fixes.set("rust", {
      kind: "path",
      file: `${HOME}/.bashrc`,
      lines: [`${HOME}/.cargo/bin`],
      current: [],
      own: [],
    });
    arrange();
    const page = await openTab();
    const rust = card(page, "rust");
    await rust.locator(".rt-fix-toggle").click();
    await rust.locator(".rt-fix button.primary").click();
    await rust.locator(".rt-fix-done").waitFor();
    expect(await rust.locator(".rt-fix-done").innerText()).toBe(
      `${said}\nBackup: ~/.config/corvantis/path/path-before-1700000000.txt`,
    );
  });

  it("the undo stays on a card without an issue while its folders are listed, and rescans", async () => {
    rt.find("rust").pathAdded = true;
    const page = await openTab();
    const rust = card(page, "rust");
    expect(await rust.locator(".rt-undo-added").innerText()).toBe(
      "Remove the folders Corvantis added to PATH for Rust",
    );
    expect(await card(page, "node").locator(".rt-undo-added").count()).toBe(0);
    const scansBefore = suite.native.callsOf("runtimes_scan").length;
    rt.find("rust").pathAdded = false;
    await rust.locator(".rt-undo-added").click();
    await until(() => suite.native.callsOf("runtimes_scan").length === scansBefore + 1, "the tab scanned");
    expect(suite.native.callsOf("runtimes_shell_undo").map((c) => c.args)).toEqual([{ lang: "rust" }]);
    await rust.locator(".rt-undo-added").waitFor({ state: "detached" });
  });

  it("a program that does not start shows its own error line, not a version, and the issue says nothing runs", async () => {
    const rust = rt.find("rust");
    const line =
      "error: rustup could not choose a version of rustc to run, because one wasn't specified explicitly, and no default is configured.";
    rust.active = { version: "", path: `${HOME}/.cargo/bin/rustc`, managed: false, error: line, exitStatus: 1 };
    rust.issue = { kind: "shadowed", expected: "stable", fix: [] };
    const page = await openTab();
    const active = card(page, "rust").locator(".rt-active");
    expect(await parts(active)).toEqual(["Terminal runs", `Does not start: ${line}`, "~/.cargo/bin/rustc"]);
    expect(await active.locator("b").count()).toBe(0);
    // In the colour of an error, not of the version it stands in for.
    const colours = await page.evaluate(() => {
      const probe = document.createElement("span");
      probe.className = "error-text";
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return { danger, shown: getComputedStyle(document.querySelector(".rt-not-starting")!).color };
    });
    expect(colours.shown).toBe(colours.danger);
    expect(await card(page, "rust").locator(".rt-issue-text").innerText()).toBe(
      "New terminals run nothing, not the default stable: another copy comes first in PATH.",
    );
    expect(await parts(card(page, "node").locator(".rt-active"))).toEqual([
      "Terminal runs",
      "20.11.0",
      "~/.nvm/versions/node/v20.11.0/bin/node",
    ]);
  });

  it("a program that does not start and says nothing shows its exit status in the user's words", async () => {
    rt.find("python").active = { version: "", path: "/usr/bin/python3", managed: false, error: "", exitStatus: 2 };
    suite.native.language = { pref: "ar", resolved: "ar" };
    const page = await openTab();
    expect(await parts(card(page, "python").locator(".rt-active"))).toEqual([
      "تشغّل الطرفية",
      "لا يبدأ التشغيل: انتهى بحالة الخروج 2",
      "/usr/bin/python3",
    ]);
  });

  it("a version added with mise link is marked and says what that means", async () => {
    rt.find("node").installed[1].linked = true;
    const page = await openTab();
    const linked = row(page, "node", "v18.19.0").locator(".rt-linked");
    expect(await linked.innerText()).toBe("linked");
    expect(await linked.getAttribute("title")).toBe(
      "Added with “mise link”: a folder of your own that mise did not install.",
    );
    expect(await row(page, "node", "v20.11.0").locator(".rt-linked").count()).toBe(0);
  });

  it.each([
    [
      "a version question without an answer",
      { code: "no_version", program: "rustc", cause: null, argument: "--version", seconds: 3 },
      "rustc --version gave no answer within 3 s, so its version is not known.",
      "rustc --version n’a pas répondu en 3 s, sa version est donc inconnue.",
    ],
    [
      "a shell that gave no answer",
      { code: "terminal_unread", program: "bash", cause: "timeout", argument: null, seconds: 4 },
      "Could not read the PATH a new terminal gets from bash (bash gave no answer within 4 s); showing the PATH Corvantis was started with instead.",
      "Impossible de lire le PATH qu’un nouveau terminal reçoit de bash (bash n’a pas répondu en 4 s) ; le PATH avec lequel Corvantis a démarré est affiché à la place.",
    ],
    [
      "a shell that ended first",
      { code: "terminal_unread", program: "zsh", cause: "ended", argument: null, seconds: null },
      "Could not read the PATH a new terminal gets from zsh (zsh ended before printing its PATH); showing the PATH Corvantis was started with instead.",
      "Impossible de lire le PATH qu’un nouveau terminal reçoit de zsh (zsh s’est arrêté avant d’afficher son PATH) ; le PATH avec lequel Corvantis a démarré est affiché à la place.",
    ],
    [
      "a shell it does not read",
      { code: "terminal_unread", program: "fish", cause: "unsupported", argument: null, seconds: null },
      "Could not read the PATH a new terminal gets from fish (Corvantis reads new terminals only from bash and zsh); showing the PATH Corvantis was started with instead.",
      "Impossible de lire le PATH qu’un nouveau terminal reçoit de fish (Corvantis ne lit les nouveaux terminaux que depuis bash et zsh) ; le PATH avec lequel Corvantis a démarré est affiché à la place.",
    ],
    [
      "a shell that could not be started",
      { code: "terminal_unread", program: "bash", cause: "failed", argument: null, seconds: null },
      "Could not read the PATH a new terminal gets from bash (bash could not be started); showing the PATH Corvantis was started with instead.",
      "Impossible de lire le PATH qu’un nouveau terminal reçoit de bash (bash n’a pas pu être lancé) ; le PATH avec lequel Corvantis a démarré est affiché à la place.",
    ],
  ])("a card words its notice in the user's language: %s", async (_name, notice, english, french) => {
    rt.find("rust").notices = [notice];
    const page = await openTab();
    expect(await card(page, "rust").locator(".rt-notice").allInnerTexts()).toEqual([english]);
    expect(await card(page, "node").locator(".rt-notice").count()).toBe(0);
    await suite.native.emit("main", "ui://language", { pref: "fr", resolved: "fr" });
    await until(
      async () => (await card(page, "rust").locator(".rt-notice").allInnerTexts()).join() === french,
      "the notice is in French",
    );
  });
});

describe("the auto-apply switch", () => {
  it("unticking shows off at once and goes back only when the native side refuses", async () => {
    rt.autoApply.on = true;
    let open = () => {};
    rt.autoApplyGate = new Promise<void>((resolve) => {
      open = resolve;
    });
    const page = await openTab();
    const box = page.locator('.rt-auto input[type="checkbox"]');
    expect(await box.isChecked()).toBe(true);
    await box.click();
    expect(await box.isChecked()).toBe(false);
    await until(() => suite.native.callsOf("runtimes_set_auto_apply").length === 1, "switching off was asked for");
    open();
    await until(() => suite.native.callsOf("runtimes_auto_apply").length === 2, "the state was fetched again");
    expect(await box.isChecked()).toBe(false);
  });

  it("a refusal puts the switch back and says why", async () => {
    rt.autoApply.on = true;
    suite.native.commands.runtimes_set_auto_apply = rejects({ code: "internal", message: "cannot write ~/.bashrc" });
    const page = await openTab();
    const box = page.locator('.rt-auto input[type="checkbox"]');
    await box.click();
    await page.locator(".rt-auto .banner.error").waitFor();
    expect(await page.locator(".rt-auto .banner.error").innerText()).toBe("cannot write ~/.bashrc");
    expect(await box.isChecked()).toBe(true);
  });

  it("a shell it cannot set up gets a sentence instead of the switch", async () => {
    rt.autoApply.unsupported = "fish";
    const page = await openTab();
    expect(await page.locator(".rt-auto").innerText()).toBe(
      "Corvantis can set up only bash and zsh, not fish, so it leaves your shell's start-up files alone.",
    );
    expect(await page.locator('.rt-auto input[type="checkbox"]').count()).toBe(0);
  });

  it("ticking asks and writes nothing; Turn on switches it on; unticking while on switches off at once", async () => {
    const page = await openTab();
    const auto = page.locator(".rt-auto");
    await auto.locator('input[type="checkbox"]').check();
    expect(await auto.locator(".rt-panel h3").innerText()).toBe("Turn on in ~/.bashrc");
    expect(await auto.locator(".rt-panel .muted").innerText()).toBe(
      "Corvantis writes a small prompt hook to ~/.config/corvantis/shell/hook.sh and adds this one line at the end of the file, with a backup next to it:",
    );
    expect(await auto.locator(".rt-pre .rt-added").innerText()).toBe(rt.autoApply.line);
    expect(suite.native.callsOf("runtimes_set_auto_apply").length).toBe(0);
    await auto.locator('input[type="checkbox"]').uncheck();
    expect(await auto.locator(".rt-panel").count()).toBe(0);
    expect(suite.native.callsOf("runtimes_set_auto_apply").length).toBe(0);

    await auto.locator('input[type="checkbox"]').check();
    await auto.locator(".rt-panel button.primary").click();
    await auto.locator(".rt-auto-done").waitFor();
    expect(suite.native.callsOf("runtimes_set_auto_apply")[0].args).toEqual({ on: true });
    await until(() => suite.native.callsOf("runtimes_auto_apply").length === 2, "the state was fetched again");
    expect(await auto.locator('input[type="checkbox"]').isChecked()).toBe(true);

    // The switch follows the native state, so it stays on until the answer and the fetch after it.
    await auto.locator('input[type="checkbox"]').click();
    await until(() => suite.native.callsOf("runtimes_set_auto_apply").length === 2, "switching off was asked for");
    expect(suite.native.callsOf("runtimes_set_auto_apply")[1].args).toEqual({ on: false });
    expect(await auto.locator(".rt-panel, .rt-auto-done").count()).toBe(0);
    await until(async () => !(await auto.locator('input[type="checkbox"]').isChecked()), "the switch is off");
  });
});

describe("the project panel", () => {
  it.each([
    [
      "nvm with auto-apply off says nvm switches on nvm use",
      "node",
      false,
      "Writes .nvmrc in the folder you choose. nvm switches when you run “nvm use” in that folder.",
    ],
    [
      "nvm with auto-apply on says nvm uses it by itself",
      "node",
      true,
      "Writes .nvmrc in the folder you choose. nvm uses that version by itself when you work there.",
    ],
    [
      "rustup says rustup uses it by itself",
      "rust",
      false,
      "Writes rust-toolchain.toml in the folder you choose. rustup uses that version by itself when you work there.",
    ],
  ])("%s", async (_name, lang, on, intro) => {
    rt.autoApply.on = on;
    const page = await openTab();
    await card(page, lang).locator(".rt-project-toggle").click();
    expect(await card(page, lang).locator(".rt-project > .muted").innerText()).toBe(intro);
  });

  it("a cancelled dialog changes nothing; a version file's content shows as text; Write clears it and names the file", async () => {
    rt.find("node").installed.push(nodeVersion("22.3.0"));
    rt.files.set(`${HOME}/work/site/.nvmrc`, "<script>window.__ran=1</script>\n");
    rt.picks.push(`${HOME}/work/site`, null);
    const page = await openTab();
    const node = card(page, "node");
    await node.locator(".rt-project-toggle").click();
    await node.locator(".rt-choose").click();
    await node.locator(".rt-existing-content").waitFor();
    expect(await node.locator(".rt-project .rt-path").innerText()).toBe("~/work/site");
    expect(await node.locator(".rt-existing").innerText()).toBe(".nvmrc already contains:");
    expect(await node.locator(".rt-existing-content").innerText()).toBe("<script>window.__ran=1</script>\n");
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
    expect(await node.locator("select").inputValue()).toBe("v20.11.0");
    const panel = await node.locator(".rt-project").innerHTML();

    await node.locator(".rt-choose").click();
    await until(() => suite.native.callsOf("runtimes_pick_folder").length === 2, "the dialog was cancelled");
    expect(await node.locator(".rt-project").innerHTML()).toBe(panel);
    expect(suite.native.callsOf("runtimes_project_get").length).toBe(1);

    await node.locator("select").selectOption("v22.3.0");
    await node.locator(".rt-write").click();
    await node.locator(".rt-project-done").waitFor();
    expect(suite.native.callsOf("runtimes_project_set")[0].args).toEqual({
      dir: `${HOME}/work/site`,
      lang: "node",
      version: "v22.3.0",
    });
    expect(await node.locator(".rt-project-done").innerText()).toBe("Wrote ~/work/site/.nvmrc.");
    expect(await node.locator(".rt-existing, .rt-existing-content").count()).toBe(0);
    expect(await node.locator(".rt-write").innerText()).toBe("Write .nvmrc");
  });

  it.each([
    ["en", `${HOME}/work/site is not a folder.`],
    ["fr", `${HOME}/work/site n’est pas un dossier.`],
  ] as const)("in %s a folder removed since it was chosen is refused in words", async (lang, text) => {
    suite.native.language = { pref: lang, resolved: lang };
    rt.picks.push(`${HOME}/work/site`);
    const page = await openTab();
    const node = card(page, "node");
    await node.locator(".rt-project-toggle").click();
    await node.locator(".rt-choose").click();
    await node.locator(".rt-write").waitFor();
    rt.gone.add(`${HOME}/work/site`);
    await node.locator(".rt-write").click();
    await node.locator(".rt-project .banner.error").waitFor();
    expect(await node.locator(".rt-project .banner.error").innerText()).toBe(text);
  });
});
