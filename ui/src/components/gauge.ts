// The rules of the ring gauge: its colour level, its centre text and the length of its arc.

export type GaugeLevel = "ok" | "warn" | "high" | "none";

// The value the arc and the level read: held between 0 and 100, or null for no value.
export function clampPercent(percent: number | null | undefined): number | null {
  if (typeof percent !== "number" || !Number.isFinite(percent)) return null;
  return Math.min(100, Math.max(0, percent));
}

// The level reads the unrounded value, so 59.6 is still "ok" though it reads 60%.
export function gaugeLevel(percent: number | null | undefined): GaugeLevel {
  const value = clampPercent(percent);
  if (value === null) return "none";
  if (value >= 85) return "high";
  if (value >= 60) return "warn";
  return "ok";
}

// The centre text: the whole percentage, or "–" without a value.
export function gaugeText(percent: number | null | undefined): string {
  const value = clampPercent(percent);
  return value === null ? "–" : `${Math.round(value)}%`;
}

export interface GaugeGeometry {
  radius: number;
  circumference: number;
  // The visible part of the circumference.
  arc: number;
}

export function gaugeGeometry(percent: number | null | undefined, size: number, stroke: number): GaugeGeometry {
  const radius = (size - stroke) / 2;
  const circumference = 2 * Math.PI * radius;
  return { radius, circumference, arc: ((clampPercent(percent) ?? 0) / 100) * circumference };
}
