// The System tab's figures: each metric's gauge value and the lines under it.
import { oneDecimal } from "../format/formatters";
import type { LanguageSnapshot } from "../i18n/language";
import type { Metric, SysmonLoad } from "./records";

const GIB = 1024 ** 3;

// At most 100; no value without a total.
export function usagePercent(used: number, total: number): number | null {
  return total === 0 ? null : Math.min(100, (used / total) * 100);
}

export function gbText(used: number, total: number, locale: string): string {
  return `${oneDecimal(locale, used / GIB)} / ${oneDecimal(locale, total / GIB)} GB`;
}

export interface MetricFigures {
  value: number | null;
  lines: string[];
}

export function metricFigures(
  metric: Metric,
  load: SysmonLoad,
  { tn, formatLocale }: Pick<LanguageSnapshot, "tn" | "formatLocale">,
): MetricFigures {
  switch (metric) {
    case "cpu":
      return { value: load.cpuPercent, lines: [tn("sys.cores", load.cpuCores)] };
    case "ram":
      return {
        value: usagePercent(load.ramUsed, load.ramTotal),
        lines: [gbText(load.ramUsed, load.ramTotal, formatLocale)],
      };
    case "disk":
      // Without a system drive there is nothing to show of it.
      if (load.diskMount === null) return { value: null, lines: [] };
      return {
        value: usagePercent(load.diskUsed, load.diskTotal),
        lines: [gbText(load.diskUsed, load.diskTotal, formatLocale), load.diskMount],
      };
  }
}
