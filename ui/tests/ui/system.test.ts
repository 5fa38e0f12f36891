// The System tab in Chromium against the fake system monitor: the 2 s refresh on Playwright's
// clock, the three gauges and their lines, the tray switches and the failures.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { caughtUp, rejects, stillHolds, until } from "./harness";
import { pageSuite } from "./page_suite";
import { FakeSysmon, GIB } from "./sysmon_fake";

let sysmon: FakeSysmon;

const suite = pageSuite({
  setup: (native) => {
    sysmon = new FakeSysmon(native);
  },
});

const reads = () => suite.native.callsOf("sysmon_get").length;

// The main window on Playwright's clock, stopped, with the System tab selected and listening.
async function openTab(): Promise<Page> {
  const page = await suite.native.open("main");
  const now = await page.evaluate(() => Date.now());
  // The stop lies far enough ahead that a busy machine has not passed it before the pause.
  await page.clock.install({ time: now });
  await page.clock.pauseAt(now + 10_000);
  await page.locator('.tab[data-tab="system"]').click();
  await page.clock.runFor(20);
  await until(() => page.evaluate(() => window.__CV_FAKE__.listening("sysmon://settings") > 0), "the tab listens");
  return page;
}

async function cells(page: Page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".sys-gauges .gauge-cell")].map((cell) => ({
      metric: cell.getAttribute("data-metric"),
      cell: cell.className,
      title: cell.getAttribute("title"),
      gauge: cell.querySelector(".gauge")?.getAttribute("class"),
      centre: cell.querySelector(".gauge-value")?.textContent,
      label: cell.querySelector(".gauge-label")?.textContent,
      subs: [...cell.querySelectorAll(".gauge-sub")].map((s) => [s.className, s.textContent]),
    })),
  );
}

describe("gauges", () => {
  it("the three gauges show their values, labels and lines", async () => {
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    expect(await page.locator(".sys-intro").textContent()).toBe("How busy this computer is, updated every 2 seconds.");
    expect(await cells(page)).toEqual([
      {
        metric: "cpu",
        cell: "gauge-cell",
        title: null,
        gauge: "gauge ok",
        centre: "23%",
        label: "CPU",
        subs: [["gauge-sub", "8 cores"]],
      },
      {
        metric: "ram",
        cell: "gauge-cell",
        title: null,
        gauge: "gauge ok",
        centre: "38%",
        label: "RAM",
        subs: [["gauge-sub", "6.0 / 16.0 GB"]],
      },
      {
        metric: "disk",
        cell: "gauge-cell",
        title: null,
        gauge: "gauge ok",
        centre: "25%",
        label: "Disk",
        subs: [
          ["gauge-sub", "120.0 / 480.0 GB"],
          ["gauge-sub muted", "/"],
        ],
      },
    ]);
    expect(await page.locator(".sys-gauges .gauge").first().getAttribute("width")).toBe("96");
  });

  it.each([
    ["84.6 reads 85% and stays amber", { cpuPercent: 84.6 }, "cpu", "85%", "gauge warn", [["gauge-sub", "8 cores"]]],
    ["85 is red", { cpuPercent: 85 }, "cpu", "85%", "gauge high", [["gauge-sub", "8 cores"]]],
    [
      "a processor load that is no number reads a dash",
      { cpuPercent: null },
      "cpu",
      "–",
      "gauge none",
      [["gauge-sub", "8 cores"]],
    ],
    [
      "no memory total reads a dash and still its GB line",
      { ramUsed: 0, ramTotal: 0 },
      "ram",
      "–",
      "gauge none",
      [["gauge-sub", "0.0 / 0.0 GB"]],
    ],
    [
      "16 GiB of memory",
      { ramUsed: 4 * GIB, ramTotal: 17_179_869_184 },
      "ram",
      "25%",
      "gauge ok",
      [["gauge-sub", "4.0 / 16.0 GB"]],
    ],
    [
      "no system drive: a dash, level none, no lines",
      { diskMount: null, diskUsed: 0, diskTotal: 0 },
      "disk",
      "–",
      "gauge none",
      [],
    ],
  ])("%s", async (_name, load, metric, centre, gauge, subs) => {
    sysmon.load = { ...sysmon.load, ...load };
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    const cell = (await cells(page)).find((c) => c.metric === metric)!;
    expect({ centre: cell.centre, gauge: cell.gauge, subs: cell.subs }).toEqual({ centre, gauge, subs });
  });
});

describe("refreshing", () => {
  it("every 2 s and at once on sysmon://settings, and the new sample redraws", async () => {
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    const first = reads();
    // The tab started within the 20 ms that opening it ran the clock.
    await page.clock.runFor(1950);
    await caughtUp(page);
    await stillHolds(() => expect(reads()).toBe(first), "no refresh", {
      ms: 200,
      after: "1950 ms on the page's clock",
    });
    sysmon.load = { ...sysmon.load, cpuPercent: 91 };
    await page.clock.runFor(50);
    await until(() => reads() === first + 1, "the 2 s refresh ran");
    await until(
      async () => (await page.locator(".gauge-value").first().textContent()) === "91%",
      "the new sample showed",
    );
    await page.clock.runFor(4000);
    await until(() => reads() === first + 3, "two more refreshes ran");
    await page.evaluate(() => window.__CV_FAKE__.deliver("sysmon://settings", { ignored: true }));
    await until(() => reads() === first + 4, "the event refreshed at once");
  });

  it("a failed refresh keeps the gauges and shows its banner until the next success", async () => {
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    const get = suite.native.commands.sysmon_get;
    suite.native.commands.sysmon_get = rejects({ code: "internal", message: "sampler thread gone" });
    await page.clock.runFor(2000);
    await page.waitForSelector(".system .banner.error");
    expect(await page.locator(".system .banner.error").textContent()).toBe("sampler thread gone");
    expect((await cells(page)).map((c) => c.centre)).toEqual(["23%", "38%", "25%"]);
    const failed = reads();
    await page.clock.runFor(2000);
    await until(() => reads() === failed + 1, "the next refresh ran");
    await caughtUp(page);
    expect(await page.locator(".system .banner.error").count()).toBe(1);
    suite.native.commands.sysmon_get = get;
    await page.clock.runFor(2000);
    await page.waitForSelector(".system .banner.error", { state: "detached" });
  });

  it("before the first record a failure shows the banner alone", async () => {
    suite.native.commands.sysmon_get = rejects("sysmon_get: not running inside Corvantis");
    const page = await openTab();
    await page.waitForSelector(".system .banner.error");
    expect(await page.locator(".system").innerHTML()).toBe(
      '<div class="banner error">sysmon_get: not running inside Corvantis</div>',
    );
  });

  it("an error's markup is shown as text and runs nothing", async () => {
    const markup = '<img src=x onerror="window.__ran=true">';
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    suite.native.commands.sysmon_get = rejects({ code: "internal", message: markup });
    await page.clock.runFor(2000);
    await page.waitForSelector(".system .banner.error");
    expect(await page.locator(".system .banner.error").textContent()).toBe(markup);
    expect(
      await page.evaluate(() => [
        document.querySelectorAll(".system img").length,
        (window as unknown as { __ran?: boolean }).__ran === true,
      ]),
    ).toEqual([0, false]);
  });

  it("each selection of the tab starts afresh", async () => {
    const page = await openTab();
    await page.waitForSelector(".sys-gauges");
    suite.native.commands.sysmon_get = rejects({ code: "internal", message: "sampler thread gone" });
    await page.clock.runFor(2000);
    await page.waitForSelector(".system .banner.error");
    await page.locator('.tab[data-tab="notes"]').click();
    await page.waitForSelector(".system", { state: "detached" });
    const before = reads();
    await page.locator('.tab[data-tab="system"]').click();
    await until(() => reads() === before + 1, "the tab read at once");
    // No record and the new failure: the banner alone, no gauges of the earlier selection.
    await page.waitForSelector(".system .banner.error");
    expect(await page.locator(".sys-gauges").count()).toBe(0);
  });
});

describe("tray switches", () => {
  it("a switch sends the record's choice with its one change, and moves with the answer", async () => {
    sysmon.tray = { cpu: false, ram: true, disk: false };
    const page = await openTab();
    await page.waitForSelector(".sys-tray");
    expect(await page.locator(".sys-heading").textContent()).toBe("Show in the top bar");
    expect(await page.locator(".sys-tray .switch").allTextContents()).toEqual(["CPU", "RAM", "Disk"]);
    expect(await page.locator(".sys-hint").count()).toBe(0);
    const onBar = async () =>
      (await cells(page)).filter((c) => c.cell === "gauge-cell on-bar").map((c) => [c.metric, c.title]);
    expect(await onBar()).toEqual([["ram", "In top bar"]]);

    await page.locator('.sys-tray [data-metric="cpu"] input').click();
    await until(() => suite.native.callsOf("sysmon_set_tray").length === 1, "the choice was sent");
    expect(suite.native.callsOf("sysmon_set_tray")[0].args).toEqual({ shown: { cpu: true, ram: true, disk: false } });
    await until(async () => (await onBar()).length === 2, "the answer marked the processor");
    expect(await onBar()).toEqual([
      ["cpu", "In top bar"],
      ["ram", "In top bar"],
    ]);
    expect(await page.locator('.sys-tray [data-metric="cpu"] input').isChecked()).toBe(true);
  });

  it("on Windows the texts name the system tray and the hint explains its bars", async () => {
    await suite.fresh({ userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)" });
    sysmon.tray = { cpu: false, ram: false, disk: true };
    const page = await openTab();
    await page.waitForSelector(".sys-tray");
    expect(await page.locator(".sys-heading").textContent()).toBe("Show in the system tray");
    expect(await page.locator(".on-bar").getAttribute("title")).toBe("In the system tray");
    expect(await page.locator(".sys-hint").textContent()).toBe(
      "The system tray has no room for text: the icon shows a bar for each number, and pointing at it shows the percentages.",
    );
  });

  it("a failed switch shows its banner and leaves the switch as the record says", async () => {
    const page = await openTab();
    await page.waitForSelector(".sys-tray");
    suite.native.commands.sysmon_set_tray = rejects({ code: "internal", message: "settings write failed: disk full" });
    await page.locator('.sys-tray [data-metric="disk"] input').click();
    await page.waitForSelector(".system .banner.error");
    expect(await page.locator(".system .banner.error").textContent()).toBe("settings write failed: disk full");
    expect(await page.locator('.sys-tray [data-metric="disk"] input').isChecked()).toBe(false);
    expect(await page.locator(".on-bar").count()).toBe(0);
  });

  it("turning the last switch off removes every mark and leaves the gauges", async () => {
    sysmon.tray = { cpu: true, ram: false, disk: false };
    const page = await openTab();
    await page.waitForSelector(".on-bar");
    await page.locator('.sys-tray [data-metric="cpu"] input').click();
    await page.waitForSelector(".on-bar", { state: "detached" });
    expect(suite.native.callsOf("sysmon_set_tray")[0].args).toEqual({ shown: { cpu: false, ram: false, disk: false } });
    expect((await cells(page)).map((c) => c.centre)).toEqual(["23%", "38%", "25%"]);
  });
});
