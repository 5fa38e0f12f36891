// The ports records as `ports_scan` answers them, as the native catalogue describes them.
export type { PortEntry } from "../../generated/contract";
