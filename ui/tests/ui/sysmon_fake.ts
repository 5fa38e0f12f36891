// The system monitor as the pages see it: a SysmonView with the native keys, sysmon_get and
// sysmon_set_tray, and "sysmon://settings" to every window after a change of the tray choice.
import type { Shown, SysmonLoad, SysmonView } from "../../src/system/records";
import type { FakeNative } from "./harness";
import type { TestPage } from "./test_page";

export const GIB = 1_073_741_824;

export class FakeSysmon {
  load: SysmonLoad = {
    cpuPercent: 23.4,
    cpuCores: 8,
    ramUsed: 6 * GIB,
    ramTotal: 16 * GIB,
    diskUsed: 120 * GIB,
    diskTotal: 480 * GIB,
    diskMount: "/",
  };
  tray: Shown = { cpu: false, ram: false, disk: false };

  // Either engine's: the fake answers commands and opens no page.
  constructor(readonly native: FakeNative<TestPage, unknown>) {
    const c = native.commands;
    c.sysmon_get = () => this.view();
    c.sysmon_set_tray = (args) => {
      const shown = args.shown as Partial<Shown>;
      this.tray = { cpu: shown.cpu === true, ram: shown.ram === true, disk: shown.disk === true };
      const view = this.view();
      setTimeout(() => void this.native.emitAll("sysmon://settings", view), 0);
      return view;
    };
  }

  view(): SysmonView {
    return { load: { ...this.load }, tray: { ...this.tray } };
  }
}
