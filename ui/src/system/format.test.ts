import { describe, expect, it } from "vitest";
import { languageState } from "../i18n/language";
import { gbText, metricFigures, usagePercent } from "./format";
import type { SysmonLoad } from "./records";

const english = languageState();
const GIB = 1_073_741_824;

describe("usage percent", () => {
  it.each([
    ["a quarter", GIB, 4 * GIB, 25],
    ["all of it", 4 * GIB, 4 * GIB, 100],
    ["more than the total holds at 100", 5 * GIB, 4 * GIB, 100],
    ["no total is no value", 0, 0, null],
  ])("%s", (_name, used, total, percent) => {
    expect(usagePercent(used, total)).toBe(percent);
  });
});

describe("GB text", () => {
  it.each([
    ["16 GiB of total reads 16.0", 4_294_967_296, 17_179_869_184, "4.0 / 16.0 GB"],
    ["one decimal, rounded", 1_610_612_736, 3_758_096_384, "1.5 / 3.5 GB"],
    ["nothing at all", 0, 0, "0.0 / 0.0 GB"],
  ])("%s", (_name, used, total, text) => {
    expect(gbText(used, total, english.formatLocale)).toBe(text);
  });

  it.each([
    ["French writes a decimal comma", "fr-FR-u-nu-latn", "1,5 / 3,5 GB"],
    ["Arabic keeps Latin digits", "ar-u-nu-latn", "1.5 / 3.5 GB"],
    ["Bengali keeps Latin digits", "bn-BD-u-nu-latn", "1.5 / 3.5 GB"],
  ])("%s", (_name, locale, text) => {
    expect(gbText(1_610_612_736, 3_758_096_384, locale)).toBe(text);
  });
});

describe("metric figures", () => {
  const load: SysmonLoad = {
    cpuPercent: 12.5,
    cpuCores: 8,
    ramUsed: 4 * GIB,
    ramTotal: 16 * GIB,
    diskUsed: 50 * GIB,
    diskTotal: 200 * GIB,
    diskMount: "/",
  };
  it.each([
    ["the processor with its cores", "cpu", load, { value: 12.5, lines: ["8 cores"] }],
    ["one core is one", "cpu", { ...load, cpuCores: 1 }, { value: 12.5, lines: ["1 core"] }],
    ["a processor load that is no number", "cpu", { ...load, cpuPercent: null }, { value: null, lines: ["8 cores"] }],
    ["memory with its GB line", "ram", load, { value: 25, lines: ["4.0 / 16.0 GB"] }],
    [
      "memory without a total keeps its GB line",
      "ram",
      { ...load, ramUsed: 0, ramTotal: 0 },
      { value: null, lines: ["0.0 / 0.0 GB"] },
    ],
    ["the drive with its GB line and mount", "disk", load, { value: 25, lines: ["50.0 / 200.0 GB", "/"] }],
    [
      "no system drive: no value, no lines",
      "disk",
      { ...load, diskMount: null, diskUsed: 0, diskTotal: 0 },
      { value: null, lines: [] },
    ],
  ] as const)("%s", (_name, metric, given, figures) => {
    expect(metricFigures(metric, given, english)).toEqual(figures);
  });
});
