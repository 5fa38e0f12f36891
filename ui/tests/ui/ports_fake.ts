// The native ports commands as the pages see them: a table of listening rows shaped as the
// native PortEntry, processes that are alive until stopped, and the clipboard write the copy
// buttons use. Tests replace single commands to fail or to script the liveness answers.
import type { PortEntry } from "../../src/ports/records";
import { Rejection, type FakeNative } from "./harness";
import type { TestPage } from "./test_page";

export function listener(port: number, fields: Partial<PortEntry> = {}): PortEntry {
  return {
    port,
    addrs: ["127.0.0.1"],
    pid: null,
    process: null,
    cmdline: null,
    user: null,
    container: null,
    started: null,
    ...fields,
  };
}

export class FakePorts {
  rows: PortEntry[] = [];
  // Pids whose processes still run; a kill ends one.
  readonly alive = new Set<number>();
  readonly clipboard: string[] = [];
  // Set when the desktop's opener fails: Open is refused as the native side refuses it.
  openFails = false;

  // Either engine's: the fake answers commands and opens no page.
  constructor(readonly native: FakeNative<TestPage, unknown>) {
    const c = native.commands;
    c.ports_scan = () => this.rows.filter((r) => r.pid === null || this.alive.has(r.pid));
    c.ports_kill = (args) => {
      const pid = Number(args.pid);
      if (pid < 2) throw new Rejection({ code: "invalid", message: `refusing to kill process ${pid}` });
      if (!this.alive.has(pid)) throw new Rejection({ code: "not_found", message: `no process ${pid}` });
      this.alive.delete(pid);
      return null;
    };
    c.ports_is_alive = (args) => this.alive.has(Number(args.pid));
    c.ports_open = (args) => {
      if (!this.openFails) return null;
      const address = `http://localhost:${String(args.port)}`;
      throw new Rejection({
        code: "internal",
        message: `xdg-open could not open ${address}: no program to open it with was found (exit status 3)`,
        reason: "open_failed",
        values: { address },
      });
    };
    c.ports_stop_container = (args) => {
      throw new Rejection({
        code: "unsupported",
        message: `cannot stop container ${String(args.id)} on this platform`,
      });
    };
    c.clipboard_write = (args) => {
      this.clipboard.push(String(args.text));
      return null;
    };
  }

  listen(...rows: PortEntry[]): void {
    for (const row of rows) {
      this.rows.push(row);
      if (row.pid !== null) this.alive.add(row.pid);
    }
  }
}
