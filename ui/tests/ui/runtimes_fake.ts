// The native runtimes commands as the pages see them: the languages as Runtime records, the
// listings, update suggestions and the one version-change job (started by the commands,
// moved on and ended by the test, announced with "runtimes://job" and "runtimes://changed"),
// and the shell and project commands over a table of files. Records carry the native keys.
import type { InstalledVersion, Runtime, RuntimeJob, VersionChange, VersionsList } from "../../src/runtimes/records";
import type { EventName } from "../../src/shell/events";
import { Rejection, type FakeNative } from "./harness";
import type { TestPage } from "./test_page";

export const HOME = "/home/ana";
const GIB = 1024 ** 3;

// The names the native side gives the nine languages in its sentences.
const NAMES: Record<string, string> = {
  node: "Node.js",
  python: "Python",
  rust: "Rust",
  go: "Go",
  java: "Java",
  ruby: "Ruby",
  deno: "Deno",
  bun: "Bun",
  php: "PHP",
};

// A refusal as the native side sends it: its English message and the reason the page words.
export function refusal(code: string, message: string, reason: string, values: Record<string, string> = {}): Rejection {
  return new Rejection({ code, message, reason, values });
}

const noManager = (lang: string) =>
  refusal("unsupported", `no supported version manager for ${lang} on this computer`, "no_manager", {
    name: NAMES[lang] ?? lang,
  });

export function runtime(id: string, name: string, fields: Partial<Runtime> = {}): Runtime {
  return {
    id,
    name,
    manager: null,
    managerVersion: null,
    active: null,
    default: null,
    installed: [],
    issue: null,
    freeInput: false,
    projectFile: null,
    installManager: null,
    addable: false,
    notices: [],
    pathAdded: false,
    switches: null,
    ...fields,
  };
}

export function nodeVersion(version: string, isDefault = false, bytes = 200 * 1024 ** 2): InstalledVersion {
  return {
    id: `v${version}`,
    version,
    path: `${HOME}/.nvm/versions/node/v${version}`,
    bytes,
    isDefault,
    linked: false,
  };
}

// Node through nvm (20.11.0 the default, 18.19.0 beside it), Rust through rustup, Python
// outside any manager, and Go not on this computer.
export function machine(): Runtime[] {
  return [
    runtime("node", "Node.js", {
      manager: "nvm",
      managerVersion: "0.40.1",
      active: {
        version: "20.11.0",
        path: `${HOME}/.nvm/versions/node/v20.11.0/bin/node`,
        managed: true,
        error: null,
        exitStatus: null,
      },
      default: "v20.11.0",
      installed: [nodeVersion("20.11.0", true), nodeVersion("18.19.0")],
      projectFile: ".nvmrc",
    }),
    runtime("python", "Python", {
      active: { version: "3.11.2", path: "/usr/bin/python3", managed: false, error: null, exitStatus: null },
    }),
    runtime("rust", "Rust", {
      manager: "rustup",
      managerVersion: "1.27.1",
      active: { version: "1.82.0", path: `${HOME}/.cargo/bin/rustc`, managed: true, error: null, exitStatus: null },
      default: "stable-x86_64-unknown-linux-gnu",
      installed: [
        {
          id: "stable-x86_64-unknown-linux-gnu",
          version: "stable",
          path: `${HOME}/.rustup/toolchains/stable`,
          bytes: GIB,
          isDefault: true,
          linked: false,
        },
      ],
      freeInput: true,
      projectFile: "rust-toolchain.toml",
    }),
    runtime("go", "Go", { installManager: "mise", addable: true }),
  ];
}

export class FakeRuntimes {
  runtimes: Runtime[] = machine();
  updates: VersionChange[] = [];
  job: RuntimeJob | null = null;
  readonly lists = new Map<string, VersionsList>();
  readonly fixes = new Map<string, { kind: string; file: string; lines: string[]; current: string[]; own: string[] }>();
  // What the check after a fix finds a new terminal still running; null: the fix took.
  stillRuns: string | null = null;
  autoApply = {
    on: false,
    file: `${HOME}/.bashrc`,
    line: '[ -s "$HOME/.config/corvantis/shell/hook.sh" ] && . "$HOME/.config/corvantis/shell/hook.sh"',
    script: `${HOME}/.config/corvantis/shell/hook.sh`,
    unsupported: null as string | null,
  };
  // The user's shell when Corvantis cannot set it up (the fix then reaches the next login only).
  unsupportedShell: string | null = null;
  // What runtimes_set_auto_apply waits for before it answers; a rejection is its refusal.
  autoApplyGate: Promise<void> | null = null;
  // What the folder dialog answers, one per opening; null is a cancelled dialog.
  readonly picks: (string | null)[] = [];
  readonly files = new Map<string, string>();
  // What runtimes_available waits for before it answers.
  listingGate: Promise<void> | null = null;
  // Folders removed since they were chosen.
  readonly gone = new Set<string>();

  // Either engine's: the fake answers commands and opens no page.
  constructor(readonly native: FakeNative<TestPage, unknown>) {
    const c = native.commands;
    c.runtimes_scan = () => this.runtimes;
    c.runtimes_updates = () => this.updates;
    c.runtimes_job = () => this.job;
    c.runtimes_available = async (args) => {
      // A listing that does not come until the test lets it (or it is stopped).
      if (this.listingGate) await this.listingGate;
      const list = this.lists.get(String(args.lang));
      if (!list) throw noManager(String(args.lang));
      return list;
    };
    c.runtimes_run = (args) => {
      const action = String(args.action);
      if (!["install", "uninstall", "set_default", "install_manager"].includes(action))
        throw new Rejection({ code: "invalid", message: `unknown action ${action}` });
      const version = String(args.version);
      // The native side's version grammar: letters, digits and + - . / @ _, no "..".
      if (
        action !== "install_manager" &&
        (!/^[A-Za-z0-9][A-Za-z0-9+\-./@_]{0,79}$/.test(version) || version.includes(".."))
      )
        throw refusal("invalid", `${version} is not a version`, "not_a_version", { version });
      if (action === "uninstall") this.checkUninstall(String(args.lang), version);
      this.start({ lang: String(args.lang), action, version: String(args.version), from: null });
      return null;
    };
    c.runtimes_upgrade = (args) => {
      this.start({ lang: String(args.lang), action: "upgrade", version: String(args.to), from: String(args.from) });
      return null;
    };
    c.runtimes_available_cancel = () => null;
    c.runtimes_cancel = () => null;
    c.runtimes_shell_fix = (args) => {
      const fix = this.fixes.get(String(args.lang));
      if (!fix) throw noManager(String(args.lang));
      return fix;
    };
    c.runtimes_shell_apply = () => ({
      file: `${HOME}/.bashrc`,
      backup: `${HOME}/.config/corvantis/path/path-before-1700000000.txt`,
      nextLogin: this.unsupportedShell !== null,
      stillRuns: this.stillRuns,
    });
    c.runtimes_shell_undo = () => true;
    c.runtimes_auto_apply = () => this.autoApply;
    c.runtimes_set_auto_apply = async (args) => {
      if (this.autoApplyGate) await this.autoApplyGate;
      this.autoApply = { ...this.autoApply, on: args.on === true };
      return {
        file: this.autoApply.file,
        backup: args.on === true ? `${HOME}/.bashrc.corvantis-1700000000.bak` : null,
        nextLogin: false,
        stillRuns: null,
      };
    };
    c.runtimes_pick_folder = () => this.picks.shift() ?? null;
    c.runtimes_project_get = (args) => {
      const file = `${String(args.dir)}/${this.projectFile(String(args.lang))}`;
      return { file, content: this.files.get(file) ?? null };
    };
    c.runtimes_project_set = (args) => {
      const dir = String(args.dir);
      if (this.gone.has(dir)) throw refusal("invalid", `${dir} is not a folder`, "not_a_folder", { folder: dir });
      const file = `${dir}/${this.projectFile(String(args.lang))}`;
      this.files.set(file, `${String(args.version)}\n`);
      return file;
    };
  }

  find(lang: string): Runtime {
    const found = this.runtimes.find((r) => r.id === lang);
    if (!found) throw new Error(`no language ${lang}`);
    return found;
  }

  // The running job's progress, as the job thread reports it.
  progress(percent: number | null, line: string): void {
    if (!this.job?.running) throw new Error("no running job");
    this.job = { ...this.job, percent, line };
    this.announce("runtimes://job");
  }

  // The job ends: a fresh detection (the change applied unless it failed or was cancelled),
  // the final job record, then the change event.
  finish(outcome: { error?: string; cancelled?: boolean; signal?: string; reason?: string } = {}): void {
    if (!this.job?.running) throw new Error("no running job");
    const error = outcome.error ?? null;
    const signal = outcome.signal ?? null;
    const cancelled = outcome.cancelled === true;
    if (error === null && !cancelled) this.apply(this.job);
    this.job = {
      ...this.job,
      running: false,
      percent: error === null && !cancelled ? 100 : this.job.percent,
      error,
      cancelled,
      signal,
      reason: outcome.reason ?? null,
    };
    this.announce("runtimes://job");
    this.announce("runtimes://changed");
  }

  // The native side's refusals of an uninstall, before any job: the default, and an id not installed.
  private checkUninstall(lang: string, version: string): void {
    const found = this.runtimes.find((r) => r.id === lang);
    if (found?.default === version)
      throw refusal("invalid", "this is the default version; choose another default first", "is_default");
    if (!found?.installed.some((v) => v.id === version))
      throw refusal("invalid", `${version} is not installed`, "not_installed", { version });
  }

  private start(fields: Pick<RuntimeJob, "lang" | "action" | "version" | "from">): void {
    if (this.job?.running) throw refusal("invalid", "another version change is still running", "job_running");
    this.startQuietly(fields);
    this.announce("runtimes://job");
  }

  // A job starts and tells no page: one started from another window, of which a tab hears later.
  startQuietly(fields: Pick<RuntimeJob, "lang" | "action" | "version" | "from">): void {
    this.job = {
      ...fields,
      running: true,
      percent: null,
      line: "",
      error: null,
      cancelled: false,
      startedAt: Date.now(),
      signal: null,
      reason: null,
    };
  }

  private apply(job: RuntimeJob): void {
    const found = this.runtimes.find((r) => r.id === job.lang);
    if (!found) return;
    if (job.action === "set_default") {
      for (const v of found.installed) v.isDefault = v.id === job.version;
      found.default = job.version;
    } else if (job.action === "uninstall") {
      found.installed = found.installed.filter((v) => v.id !== job.version);
    } else if (job.action === "install" && found.id === "node") {
      found.installed.push(nodeVersion(job.version.replace(/^v/, "")));
    } else if (job.action === "install_manager") {
      found.manager = "mise";
      found.managerVersion = "2024.12.0";
      found.projectFile = "mise.toml";
    }
  }

  private projectFile(lang: string): string {
    const file = this.find(lang).projectFile;
    if (file === null) throw noManager(lang);
    return file;
  }

  private announce(name: EventName): void {
    setTimeout(() => void this.native.emitAll(name, name === "runtimes://job" ? this.job : null), 0);
  }
}
