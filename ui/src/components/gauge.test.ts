import { describe, expect, it } from "vitest";
import { gaugeGeometry, gaugeLevel, gaugeText } from "./gauge";

describe("ring gauge level and centre text", () => {
  it.each([
    ["59.6 reads 60% but keeps the level of its unrounded value", 59.6, "60%", "ok"],
    ["60 is amber", 60, "60%", "warn"],
    ["84.6 reads 85% and is still amber", 84.6, "85%", "warn"],
    ["85 is red", 85, "85%", "high"],
    ["above 100 reads 100%", 150, "100%", "high"],
    ["below 0 reads 0%", -3, "0%", "ok"],
    ["no value reads a dash", null, "–", "none"],
    ["a value that is no number reads a dash", Number.NaN, "–", "none"],
  ])("%s", (_name, percent, text, level) => {
    expect({ text: gaugeText(percent), level: gaugeLevel(percent) }).toEqual({ text, level });
  });
});

describe("ring gauge arc", () => {
  const full = 2 * Math.PI * ((96 - 9) / 2);
  it.each([
    ["half of the ring at 50", 50, full / 2],
    ["the full ring above 100", 150, full],
    ["no arc without a value", null, 0],
  ])("%s", (_name, percent, arc) => {
    const geometry = gaugeGeometry(percent, 96, 9);
    expect(geometry.radius).toBe(43.5);
    expect(geometry.circumference).toBeCloseTo(full, 9);
    expect(geometry.arc).toBeCloseTo(arc, 9);
  });
});
