// The system monitor's record as sysmon_get, sysmon_set_tray and "sysmon://settings" carry it.

export interface SysmonLoad {
  cpuPercent: number | null;
  cpuCores: number;
  ramUsed: number;
  ramTotal: number;
  diskUsed: number;
  diskTotal: number;
  diskMount: string | null;
}

export type Metric = "cpu" | "ram" | "disk";

export type Shown = Record<Metric, boolean>;

export interface SysmonView {
  load: SysmonLoad;
  tray: Shown;
}

export const METRICS: readonly Metric[] = ["cpu", "ram", "disk"];
