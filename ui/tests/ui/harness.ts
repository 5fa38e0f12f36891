// Opens the production build in Chromium (or in WebKitGTK, webkit.ts) with a fake of the shell's
// bridge: window.__CV__ with the same API, answered by an in-memory command table here in Node,
// and an emit hook through which a test plays the native side's events. Nothing leaves the
// machine: every request of the page is answered from the build folder.
import { mkdtemp, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import type { CommandAnswer, CommandArgs, CommandName } from "../../src/shell/commands";
import type { EventName } from "../../src/shell/events";
import type { HotkeysView, LanguageInfo } from "../../src/shell/records";
import type { TestPage } from "./test_page";

export const ORIGIN = "http://corvantis.test";

export function distFolder(): string {
  const dist = process.env.CV_UI_DIST;
  if (!dist) throw new Error("CV_UI_DIST names no web build");
  return dist;
}

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

// The build's file at a request's path, the page itself for a path the build has no file at (as
// the program serves it); a path cannot climb out of the folder.
export async function buildFile(
  dist: string,
  pathname: string,
): Promise<{ body: Buffer; type: string; page: boolean }> {
  const path = normalize(decodeURIComponent(pathname)).replace(/^(\.\.[/\\])+/, "");
  let file = join(dist, path);
  let body: Buffer;
  try {
    body = await readFile(file);
  } catch {
    file = join(dist, "index.html");
    body = await readFile(file);
  }
  return { body, type: TYPES[extname(file)] ?? "application/octet-stream", page: file === join(dist, "index.html") };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CV_CHROMIUM ?? "/usr/bin/chromium",
    // Root in a container has no user namespace for the sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

export type Handler = (args: Record<string, unknown>, label: string) => unknown;

// The fake's table of the native commands, each answered with the native catalogue's types
// (generated/contract.ts), and the shell's own window commands.
export type CommandHandlers = {
  [C in CommandName]?: (args: CommandArgs<C>, label: string) => CommandAnswer<C> | Promise<CommandAnswer<C>>;
} & {
  "plugin:window|hide"?: Handler;
  "plugin:window|is_visible"?: Handler;
};

export interface Call {
  label: string;
  cmd: string;
  args: Record<string, unknown>;
}

// A command handler that fails as the native side does: with the value given.
export class Rejection {
  constructor(readonly error: unknown) {}
}

export function rejects(error: unknown): (...given: unknown[]) => never {
  return () => {
    throw new Rejection(error);
  };
}

export const HOTKEYS: HotkeysView = {
  config: { notes: "Super+Alt+N", quickNote: "", clipboard: "Super+Alt+V", ports: "Super+Alt+P" },
  strategy: "Plugin",
  commands: [],
  bindIn: "unknown",
};

// What the fake answers a page's call: its value, or the rejection the native side gives.
export type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

// How a test's windows are opened: `open` loads the build's page for the window `label` with the
// scripts run, in order, before the page's own, and the page's calls to window.__cvNative
// answered by `answer`; it resolves once the page has loaded.
export interface WindowOpener<P> {
  open(
    label: string,
    scripts: string[],
    answer: (cmd: string, args: Record<string, unknown>) => Promise<Answer>,
  ): Promise<P>;
}

// Each window a page of Playwright's in the context, the bridge's calls through exposeFunction.
function chromiumWindows(context: BrowserContext): WindowOpener<Page> {
  return {
    async open(label, scripts, answer) {
      const page = await context.newPage();
      page.on("pageerror", (err) => console.error(`[${label}] ${err.message}`));
      await page.exposeFunction("__cvNative", answer);
      for (const script of scripts) await page.addInitScript(script);
      await page.goto(`${ORIGIN}/`);
      return page;
    },
  };
}

// The native side as the pages see it: answers, recorded calls, and events to one window or all.
// Its pages are Playwright's own in Chromium (the defaults), or WebKitGTK's (webkit.ts), which
// give a test the part of a page test_page.ts names.
const closedTarget = (err: unknown) => err instanceof Error && err.message.includes("has been closed");

export class FakeNative<P extends TestPage = Page, C = BrowserContext> {
  readonly calls: Call[] = [];
  readonly windows = new Map<string, P>();
  language: LanguageInfo = { pref: "auto", resolved: "en" };
  readonly commands: CommandHandlers = {
    app_get_language: () => this.language,
    app_set_language: (args) => {
      const choice = args.language;
      this.language = { pref: choice, resolved: choice === "auto" ? "en" : choice };
      // Every window hears of it, as from the native side.
      setTimeout(() => void this.emitAll("ui://language", this.language), 0);
      return this.language;
    },
    app_onboarding: () => ({ done: true, offerUinput: false }),
    app_onboarding_finish: () => null,
    app_autostart_set: (args) => args.enabled,
    hotkeys_get: () => HOTKEYS,
    update_status: () => ({ currentVersion: "0.9.0", autoCheck: true, status: { state: "idle" }, configured: true }),
    sync_status: () => ({
      state: "disabled",
      lastSyncAt: null,
      lastError: null,
      lastReport: null,
      account: null,
      notice: null,
      keyring: null,
      lastErrorKind: null,
      waitingFrom: [],
    }),
    diag_focus_report: () => null,
    "plugin:window|hide": () => null,
    "plugin:window|is_visible": () => true,
  };

  private readonly opener: WindowOpener<P>;

  // Without an opener, the context is Playwright's and the windows open in it.
  constructor(
    readonly context: C,
    opener?: WindowOpener<P>,
  ) {
    this.opener = opener ?? (chromiumWindows(context as BrowserContext) as unknown as WindowOpener<P>);
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  async handle(label: string, cmd: string, args: Record<string, unknown>): Promise<Answer> {
    this.calls.push({ label, cmd, args });
    const handler = (this.commands as Record<string, Handler | undefined>)[cmd];
    if (!handler) return { ok: false, error: `unknown command ${cmd}` };
    try {
      return { ok: true, value: (await handler(args, label)) ?? null };
    } catch (err) {
      if (err instanceof Rejection) return { ok: false, error: err.error };
      throw err;
    }
  }

  // Opens one window's page; resolves once the root view has rendered. A `first` script runs
  // before the bridge is made (a benchmark wraps the page's end of the fake there).
  async open(label: string, options: { before?: string; first?: string } = {}): Promise<P> {
    const scripts = [options.first, `(${installFakeBridge.toString()})(${JSON.stringify(label)})`, options.before];
    const page = await this.opener.open(
      label,
      scripts.filter((s): s is string => s !== undefined),
      (cmd, args) => this.handle(label, cmd, args),
    );
    this.windows.set(label, page);
    await waitForRender(page);
    return page;
  }

  // Sends an event to one window once its page listens to it.
  async emit(label: string, name: EventName, payload: unknown): Promise<void> {
    const page = this.windows.get(label);
    if (!page) throw new Error(`no window ${label}`);
    await page.waitForFunction((n) => window.__CV_FAKE__.listening(n) > 0, name);
    await page.evaluate(([n, p]) => window.__CV_FAKE__.deliver(n as string, p), [name, payload] as const);
  }

  // Sends an event to every window, as the native side does after a change. A window that has
  // gone hears nothing: a change made at the end of a test is often sent after its pages closed.
  async emitAll(name: EventName, payload: unknown): Promise<void> {
    await Promise.all(
      [...this.windows.values()].map((page) =>
        page
          .evaluate(([n, p]) => window.__CV_FAKE__?.deliver(n as string, p), [name, payload] as const)
          .catch((err: unknown) => {
            if (!page.isClosed() && !closedTarget(err)) throw err;
          }),
      ),
    );
  }
}

export async function waitForRender(page: TestPage): Promise<void> {
  // The main window holds an empty frame until onboarding answers; its real view follows.
  await page.waitForFunction(
    () =>
      performance.getEntriesByName("cv:root-rendered").length > 0 &&
      document.querySelector('#root > [aria-busy="true"]') === null,
  );
}

// Serves a production build: the program's (CV_UI_DIST) unless another folder is named.
export async function serveBuild(context: BrowserContext, dist: string = distFolder()): Promise<void> {
  await context.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const { body, type } = await buildFile(dist, url.pathname);
    await route.fulfill({ body, contentType: type });
  });
}

// Builds the page of screens drawn alone (tests/ui/alone) into a fresh folder.
export async function buildAlonePage(): Promise<string> {
  const { build } = await import("vite");
  const outDir = await mkdtemp(join(tmpdir(), "cv-ui-alone-"));
  // The test runner sets NODE_ENV=test, which would build React's development form, as the
  // program's build never does.
  const runnerEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      configFile: false,
      mode: "production",
      root: join(dirname(fileURLToPath(import.meta.url)), "alone"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true, target: "safari16", assetsInlineLimit: 0 },
    });
  } finally {
    process.env.NODE_ENV = runnerEnv;
  }
  return outDir;
}

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Why the engine's pages can no longer answer (WebKitGTK's web process crashed), set by the
// engine; every wait fails at once saying so, rather than at its deadline naming what it
// waited for.
let engineFault: string | undefined;
export function setEngineFault(reason: string | undefined): void {
  engineFault = reason;
}
function failOnEngineFault(): void {
  if (engineFault !== undefined) throw new Error(engineFault);
}

// Polls the check every 20 ms until it holds; fails after 30 s, naming what it waited for. A
// check that holds returns at once, so the deadline only has to outlast a machine busy with
// other work, where one look into the page can take seconds.
// The page's window hidden or shown, as the engine tells a page (its visibility and the event).
export async function setShown(page: TestPage, shown: boolean): Promise<void> {
  await page.evaluate((visible) => {
    const state = visible ? "visible" : "hidden";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => !visible });
    document.dispatchEvent(new Event("visibilitychange"));
  }, shown);
}

export async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    failOnEngineFault();
    if (await check()) return;
    await pause(20);
  }
  throw new Error(`timed out waiting until ${what}`);
}

// Shows that something did not happen: polls the check every 20 ms for the whole window and
// fails at the first poll where it returns false or throws (an expect inside it), naming the
// window it watched. Start it once the page has shown that it handled what came before (a
// rendered state, a recorded call, caughtUp), so that the window opens on a settled page.
export async function stillHolds(
  check: () => boolean | void | Promise<boolean | void>,
  what: string,
  watched: { ms: number; after: string },
): Promise<void> {
  const start = Date.now();
  for (;;) {
    failOnEngineFault();
    let broken: string | undefined;
    try {
      if ((await check()) === false) broken = "";
    } catch (err) {
      broken = `: ${err instanceof Error ? err.message : String(err)}`;
    }
    const elapsed = Date.now() - start;
    if (broken !== undefined) {
      throw new Error(
        `${what} stopped holding ${elapsed} ms into the ${watched.ms} ms watched after ${watched.after}${broken}`,
      );
    }
    if (elapsed >= watched.ms) return;
    await pause(Math.min(20, watched.ms - elapsed));
  }
}

// The sign that a page has handled what it was sent when nothing on screen shows it: every
// call it made to the native side has its answer, and the tasks queued behind the last answer
// have run (React renders and runs effects in tasks posted through a MessageChannel, which
// Playwright's clock leaves alone, so this holds on a stopped clock too). The page's timers
// are not waited for, and a call whose answer the test holds back keeps it waiting.
export async function caughtUp(page: TestPage): Promise<void> {
  await until(
    () =>
      page.evaluate(async () => {
        const fake = window.__CV_FAKE__;
        const started = fake.calls();
        if (fake.pending() > 0) return false;
        for (let i = 0; i < 5; i++) {
          await new Promise<void>((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
              channel.port1.close();
              resolve();
            };
            channel.port2.postMessage(null);
          });
        }
        return fake.pending() === 0 && fake.calls() === started;
      }),
    "the page had every answer it asked for and ran what they queued",
  );
}

// Runs in the page before its scripts: the bridge as the shell's page script shapes it. A
// registration completes a moment after listen is called, as it does through the shell.
function installFakeBridge(label: string) {
  type Callback = (e: { event: string; payload: unknown }) => void;
  const listeners = new Map<string, Set<Callback>>();
  // Looked up at each call, so that a benchmark can wrap it to see when an answer arrives.
  const native = (cmd: string, args: unknown) =>
    (
      window as unknown as {
        __cvNative: (cmd: string, args: unknown) => Promise<{ ok: boolean; value?: unknown; error?: unknown }>;
      }
    ).__cvNative(cmd, args);
  // Calls made and calls still waiting for their answer, for caughtUp.
  let calls = 0;
  let pending = 0;
  const invoke = (cmd: string, args?: unknown) => {
    calls += 1;
    pending += 1;
    return native(String(cmd), args === undefined ? {} : JSON.parse(JSON.stringify(args))).then(
      (answer) => {
        pending -= 1;
        // Benchmarks time what a page does with an answer from here, apart from the round trip.
        performance.mark(`cv-fake:answered:${cmd}`);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      (err: unknown) => {
        pending -= 1;
        throw err;
      },
    );
  };
  const api = Object.freeze({
    label,
    invoke,
    listen(name: string, callback: Callback) {
      return new Promise<() => void>((resolve) =>
        setTimeout(() => {
          let set = listeners.get(name);
          if (!set) listeners.set(name, (set = new Set()));
          set.add(callback);
          resolve(() => set.delete(callback));
        }, 5),
      );
    },
    hide: () => invoke("plugin:window|hide"),
    isVisible: () => invoke("plugin:window|is_visible"),
  });
  Object.defineProperty(window, "__CV__", { value: api });
  Object.defineProperty(window, "__CV_FAKE__", {
    value: {
      calls: () => calls,
      pending: () => pending,
      listening: (name: string) => listeners.get(name)?.size ?? 0,
      deliver: (name: string, payload: unknown) => {
        for (const callback of [...(listeners.get(name) ?? [])])
          callback({ event: name, payload: payload === undefined ? null : JSON.parse(JSON.stringify(payload)) });
      },
    },
  });
}

declare global {
  interface Window {
    __CV_FAKE__: {
      calls(): number;
      pending(): number;
      listening(name: string): number;
      deliver(name: string, payload: unknown): void;
    };
  }
}
