// The ports tab in Chromium against the fake ports commands: what the rows show, the filter,
// the copy and open buttons, and the stop of a process watched on Playwright's clock.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { rejects, until } from "./harness";
import { pageSuite } from "./page_suite";
import { FakePorts, listener } from "./ports_fake";

let ports: FakePorts;

const suite = pageSuite({
  setup: (native) => {
    ports = new FakePorts(native);
  },
});

const NODE = listener(3000, {
  addrs: ["127.0.0.1", "::1"],
  pid: 4410,
  process: "node",
  cmdline: "/home/ana/.nvm/versions/node/v20.11.0/bin/node /home/ana/site/node_modules/.bin/vite --port 3000",
  user: "ana",
  started: 5123456,
});
const NGINX = listener(80, {
  addrs: ["0.0.0.0"],
  pid: 3071,
  process: "nginx",
  cmdline: "/usr/sbin/nginx",
  user: "www-data",
});
const HIDDEN = listener(5432, { user: "postgres" });
const NOBODY = listener(631);

const scans = () => suite.native.callsOf("ports_scan").length;
const liveness = () => suite.native.callsOf("ports_is_alive").length;
const rowOf = (page: Page, key: string) => page.locator(`.port-table tr[data-key="${key}"]`);
const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();
const buttons = (page: Page, key: string) => rowOf(page, key).locator("td.actions button").allTextContents();

// Opens the main window, puts it on Playwright's clock (stopped), then opens the tab, so that
// the tab's timers run on that clock alone.
async function openTab(options: { clock?: boolean } = {}): Promise<Page> {
  const page = await suite.native.open("main");
  if (options.clock) {
    const now = await page.evaluate(() => Date.now());
    await page.clock.install({ time: now });
    await page.clock.pauseAt(now + 1000);
  }
  await page.locator('.tab[data-tab="ports"]').click();
  await page.waitForSelector(".ports");
  await until(() => scans() >= 1, "the tab scanned");
  return page;
}

async function confirmKill(page: Page, key: string): Promise<void> {
  await rowOf(page, key).locator("button", { hasText: "Kill" }).click();
  await rowOf(page, key).locator("button.danger", { hasText: "Kill" }).click();
}

describe("what the rows show", () => {
  it("a listed process: its port with the addresses, its name, user and command line, its pid and every button", async () => {
    ports.listen(NODE);
    const page = await openTab();
    await page.waitForSelector(".port-table");
    expect(await texts(page, ".port-table th")).toEqual(["Port", "Owner", "PID", "Actions"]);
    const row = rowOf(page, "3000:4410");
    expect(await row.locator("td.port").innerText()).toBe("3000\n127.0.0.1 · ::1");
    expect(await row.locator("td.owner").innerText()).toBe(
      "node · ana\n/home/ana/.nvm/versions/node/v20.11.0/bin/node /home/ana/site/node_modules/.bin/vite --port 3000",
    );
    expect(await row.locator(".cmd").getAttribute("title")).toBe(
      "/home/ana/.nvm/versions/node/v20.11.0/bin/node /home/ana/site/node_modules/.bin/vite --port 3000",
    );
    expect(await row.locator("td.pid").innerText()).toBe("4410");
    expect(await buttons(page, "3000:4410")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
  });

  it.each([
    [
      "a hidden owner shows the user, the hidden line, a dash and only Open",
      HIDDEN,
      "5432:postgres",
      "postgres\nProcess hidden: owned by another user (needs root to inspect)",
    ],
    [
      "without a user it reads unknown",
      NOBODY,
      "631:",
      "unknown\nProcess hidden: owned by another user (needs root to inspect)",
    ],
  ])("%s", async (_name, row, key, owner) => {
    ports.listen(row);
    const page = await openTab();
    await page.waitForSelector(".port-table");
    expect(await rowOf(page, key).locator("td.owner").innerText()).toBe(owner);
    expect(await rowOf(page, key).locator("td.pid").innerText()).toBe("—");
    expect(await buttons(page, key)).toEqual(["Open"]);
  });

  it("a process without a name or a program shows ? and no Copy cmd", async () => {
    ports.listen(listener(9000, { pid: 77 }));
    const page = await openTab();
    await page.waitForSelector(".port-table");
    expect(await rowOf(page, "9000:77").locator("td.owner").innerText()).toBe("?");
    expect(await buttons(page, "9000:77")).toEqual(["Open", "Copy PID", "Kill"]);
  });

  it("markup in a process name, a program and a user shows as text and runs nothing", async () => {
    const evil = '<img src=x onerror="window.__ran=1">';
    ports.listen(listener(8000, { pid: 500, process: evil, cmdline: `/tmp/${evil}`, user: "<b>me</b>" }));
    const page = await openTab();
    await page.waitForSelector(".port-table");
    expect(await rowOf(page, "8000:500").locator("td.owner").innerText()).toBe(`${evil} · <b>me</b>\n/tmp/${evil}`);
    expect(await page.locator(".ports img, .ports td b b").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
  });

  it("before the first answer the tab reads Scanning…; a failed first scan keeps it under the banner", async () => {
    suite.native.commands.ports_scan = rejects({ code: "internal", message: "Failed to get TCP table" });
    const page = await openTab();
    await page.waitForSelector(".banner.error");
    expect(await texts(page, ".ports .banner.error, .ports .empty")).toEqual(["Failed to get TCP table", "Scanning…"]);
  });

  it("a failed rescan keeps the rows and the next good scan clears the banner", async () => {
    ports.listen(NODE);
    const page = await openTab();
    await page.waitForSelector(".port-table");
    const scan = suite.native.commands.ports_scan;
    suite.native.commands.ports_scan = rejects({ code: "internal", message: "Failed to get UDP table" });
    await page.locator(".rescan").click();
    await page.waitForSelector(".banner.error");
    expect(await page.locator(".port-table tbody tr").count()).toBe(1);
    suite.native.commands.ports_scan = scan;
    await page.locator(".rescan").click();
    await page.waitForSelector(".banner.error", { state: "detached" });
  });
});

describe("the filter", () => {
  it.each([
    ["30 finds the port and the pid that start with it, in the order received", "30", ["80", "3000"]],
    ["letters find the user in any case", "WWW", ["80"]],
    ["an unmatched filter quotes it as typed, blanks included", " 99 ", "Nothing is listening on “ 99 ”."],
  ])("%s", async (_name, filter, expected) => {
    ports.listen(NGINX, NODE);
    const page = await openTab();
    await page.waitForSelector(".port-table");
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("search");
    await page.locator(".ports .search").fill(filter);
    if (typeof expected === "string") expect(await page.locator(".ports .empty").innerText()).toBe(expected);
    else expect(await texts(page, ".port-tag")).toEqual(expected);
  });

  it("Escape empties the filter; no rows at all read as no listening ports", async () => {
    ports.listen(NODE);
    const page = await openTab();
    await page.locator(".ports .search").fill("nothing-here");
    await page.locator(".ports .search").press("Escape");
    expect(await page.locator(".ports .search").inputValue()).toBe("");
    expect(await page.locator(".port-table tbody tr").count()).toBe(1);
    ports.rows = [];
    await page.locator(".rescan").click();
    await until(
      async () => (await texts(page, ".ports .empty")).join() === "No listening TCP ports.",
      "the empty text showed",
    );
  });
});

describe("open and copy", () => {
  it.each([
    ["Copy PID writes the pid", "Copy PID", "4410", "Copied PID"],
    [
      "Copy cmd writes the command line",
      "Copy cmd",
      "/home/ana/.nvm/versions/node/v20.11.0/bin/node /home/ana/site/node_modules/.bin/vite --port 3000",
      "Copied command",
    ],
  ])("%s", async (_name, label, text, toast) => {
    ports.listen(NODE);
    const page = await openTab();
    await rowOf(page, "3000:4410").locator("button", { hasText: label }).click();
    await page.waitForSelector(".toast");
    expect(ports.clipboard).toEqual([text]);
    expect(await page.locator(".toast").innerText()).toBe(toast);
  });

  it.each([
    ["en", "Open", "Copy PID", "http://localhost:3000 could not be opened in a browser."],
    ["ru", "Открыть", "Копировать PID", "Не удалось открыть http://localhost:3000 в браузере."],
    ["ja", "開く", "PID をコピー", "http://localhost:3000 をブラウザーで開けませんでした。"],
  ] as const)(
    "in %s Open asks for the port; a failing open says so in words, a failing write shows its message",
    async (lang, open, copy, failed) => {
      suite.native.language = { pref: lang, resolved: lang };
      ports.listen(NODE);
      const page = await openTab({ clock: true });
      await rowOf(page, "3000:4410").locator("button", { hasText: open }).click();
      await until(() => suite.native.callsOf("ports_open").length === 1, "the port was opened");
      expect(suite.native.callsOf("ports_open")[0].args).toEqual({ port: 3000 });
      // The opener's own words (xdg-open's status) stay in the native log.
      ports.openFails = true;
      await rowOf(page, "3000:4410").locator("button", { hasText: open }).click();
      await page.waitForSelector(".banner.error");
      expect(await page.locator(".banner.error").innerText()).toBe(failed);
      suite.native.commands.clipboard_write = rejects({ code: "internal", message: "could not place the text" });
      await rowOf(page, "3000:4410").locator("button", { hasText: copy }).click();
      // The open's message is on screen until the write's answer comes back and replaces it.
      await until(
        async () => (await page.locator(".banner.error").innerText()) === "could not place the text",
        "the failed write's message replaced the open's",
      );
    },
  );
});

describe("stopping a process", () => {
  it("Kill asks with the focus on Cancel; Escape answers it and the focus is back on Kill", async () => {
    ports.listen(NODE);
    const page = await openTab();
    await page.waitForSelector(".port-table");
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    await rowOf(page, "3000:4410").locator("button", { hasText: "Kill" }).focus();
    await page.keyboard.press("Enter");
    await until(async () => (await focused()) === "Cancel", "Cancel has the focus");
    await page.keyboard.press("Escape");
    await until(async () => (await focused()) === "Kill", "Kill has the focus again");
    expect(await rowOf(page, "3000:4410").locator("td.actions").innerText()).not.toContain("Cancel");
    expect(suite.native.callsOf("ports_kill")).toEqual([]);
  });

  it("the first liveness test follows the kill at once; gone at the second, a toast and a rescan", async () => {
    ports.listen(NODE);
    const page = await openTab({ clock: true });
    await page.waitForSelector(".port-table");
    const answers = [true, false];
    suite.native.commands.ports_is_alive = () => answers.shift() ?? false;
    const before = scans();
    await confirmKill(page, "3000:4410");
    await until(() => liveness() === 1, "the first test ran");
    expect(suite.native.callsOf("ports_kill")[0].args).toEqual({
      pid: 4410,
      force: false,
      port: 3000,
      started: 5123456,
    });
    expect(suite.native.callsOf("ports_is_alive")[0].args).toEqual({ pid: 4410, started: 5123456 });
    expect(await rowOf(page, "3000:4410").locator("td.actions").innerText()).toBe("Stopping…");
    await page.clock.runFor(249);
    expect(liveness()).toBe(1);
    await page.clock.runFor(1);
    await until(() => liveness() === 2, "the second test ran");
    await page.waitForSelector(".toast");
    expect(await page.locator(".toast").innerText()).toBe("node (PID 4410) stopped");
    await until(() => scans() === before + 1, "a rescan ran");
    await page.clock.runFor(2499);
    expect(await page.locator(".toast").count()).toBe(1);
    await page.clock.runFor(1);
    await page.waitForSelector(".toast", { state: "detached" });
  });

  it("alive past 3000 ms is Still running; a forced kill is watched for 1000 ms; Leave it returns to normal", async () => {
    ports.listen(NODE);
    // Both kills are accepted and the process stays.
    suite.native.commands.ports_kill = () => null;
    const page = await openTab({ clock: true });
    await page.waitForSelector(".port-table");
    await confirmKill(page, "3000:4410");
    await until(() => liveness() === 1, "the first test ran");
    for (let n = 2; n <= 12; n++) {
      await page.clock.runFor(250);
      await until(() => liveness() === n, `test ${n} ran`);
    }
    await page.clock.runFor(250);
    await page.waitForSelector(".port-table td.actions >> text=Still running");
    expect(liveness()).toBe(12);
    expect(await buttons(page, "3000:4410")).toEqual(["Force kill", "Leave it"]);

    await rowOf(page, "3000:4410").locator("button", { hasText: "Force kill" }).click();
    await until(() => liveness() === 13, "the forced kill's first test ran");
    expect(suite.native.callsOf("ports_kill")[1].args).toEqual({
      pid: 4410,
      force: true,
      port: 3000,
      started: 5123456,
    });
    expect(await rowOf(page, "3000:4410").locator("td.actions").innerText()).toBe("Force killing…");
    for (let n = 14; n <= 16; n++) {
      await page.clock.runFor(250);
      await until(() => liveness() === n, `test ${n} ran`);
    }
    await page.clock.runFor(250);
    await page.waitForSelector(".port-table td.actions >> text=Still running");
    expect(liveness()).toBe(16);
    await rowOf(page, "3000:4410").locator("button", { hasText: "Leave it" }).click();
    expect(await buttons(page, "3000:4410")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
  });

  it("a process that has ended since the scan (its pid perhaps another's now) is not stopped: a toast says so and a rescan", async () => {
    ports.listen(NODE);
    // The native side finds no process of that pid and start time that listens on the port.
    suite.native.commands.ports_kill = rejects({ code: "not_found", message: "process 4410 not found" });
    const page = await openTab({ clock: true });
    await page.waitForSelector(".port-table");
    const before = scans();
    await confirmKill(page, "3000:4410");
    await page.waitForSelector(".toast");
    expect(await page.locator(".toast").innerText()).toBe("node (PID 4410) has already ended.");
    await until(() => scans() === before + 1, "a rescan ran");
    expect(liveness()).toBe(0);
    expect(await page.locator(".banner.error").count()).toBe(0);
    expect(await buttons(page, "3000:4410")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
  });

  it.each([
    [
      "a refused kill returns the row to normal and says why in the user's words",
      "ports_kill",
      { code: "invalid", message: "refusing to kill process 4410" },
      "Corvantis does not stop node (PID 4410): it is Corvantis itself or the system’s first process.",
    ],
    [
      "another user's process says whose it is",
      "ports_kill",
      { code: "permission_denied", message: "permission denied: process 4410 belongs to another user" },
      "node (PID 4410) belongs to another user, so Corvantis cannot stop it.",
    ],
    [
      "a failed liveness test does the same with the message",
      "ports_is_alive",
      { code: "internal", message: "cannot read /proc/4410/stat" },
      "cannot read /proc/4410/stat",
    ],
  ] as const)("%s", async (_name, cmd, failure, message) => {
    ports.listen(NODE);
    suite.native.commands[cmd] = rejects(failure);
    // On the stopped clock: a rescan's good answer clears the banner, and on a busy machine the
    // real clock's next one could come between the banner showing and the test reading it.
    const page = await openTab({ clock: true });
    await confirmKill(page, "3000:4410");
    await page.waitForSelector(".banner.error");
    expect(await page.locator(".banner.error").innerText()).toBe(message);
    expect(await buttons(page, "3000:4410")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
  });

  it("Cancel on the question returns the row to normal; the question survives a rescan by row key", async () => {
    ports.listen(NODE, NGINX);
    const page = await openTab();
    await rowOf(page, "3000:4410").locator("button", { hasText: "Kill" }).click();
    expect(await rowOf(page, "3000:4410").locator("td.actions").innerText()).toBe(
      "Kill node?\nKill\nCancel".replace(/\n/g, ""),
    );
    const before = scans();
    await page.locator(".rescan").click();
    await until(() => scans() === before + 1, "the rescan ran");
    expect(await buttons(page, "3000:4410")).toEqual(["Kill", "Cancel"]);
    expect(await buttons(page, "80:3071")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
    await rowOf(page, "3000:4410").locator("button", { hasText: "Cancel" }).click();
    expect(await buttons(page, "3000:4410")).toEqual(["Open", "Copy PID", "Copy cmd", "Kill"]);
  });
});

describe("when it scans", () => {
  it("a hidden window never scans; showing it scans at once with the filter focused, and the timer resumes", async () => {
    ports.listen(NODE);
    let visible = false;
    suite.native.commands["plugin:window|is_visible"] = () => visible;
    const page = await openTab({ clock: true });
    const visibility = () => suite.native.callsOf("plugin:window|is_visible").length;
    const before = scans();
    for (let n = 1; n <= 3; n++) {
      await page.clock.runFor(2000);
      await until(() => visibility() === n, `the timer asked ${n} times`);
    }
    expect(scans()).toBe(before);

    await page.locator(".ports .search").blur();
    visible = true;
    await suite.native.emit("main", "window://shown", { sentAtMs: 1, shownAtMs: 2, tab: "ports" });
    await until(() => scans() === before + 1, "showing the window scanned");
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("search");
    await page.clock.runFor(2000);
    await until(() => scans() === before + 2, "the timer scanned");
  });
});
