// The system monitor's record as sysmon_get, sysmon_set_tray and "sysmon://settings" carry it,
// as the native catalogue describes it.
import type { Shown } from "../../generated/contract";

export type { Shown, SysmonLoad, SysmonView } from "../../generated/contract";

export type Metric = keyof Shown;

export const METRICS: readonly Metric[] = ["cpu", "ram", "disk"];
