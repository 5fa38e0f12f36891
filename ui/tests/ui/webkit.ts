// The page tests in WebKitGTK, the engine the program shows its pages in, which Playwright cannot
// drive: Debian's MiniBrowser, of the same WebKitGTK as the program, run by WebKitWebDriver (W3C
// WebDriver over loopback HTTP) on an X server of its own. MiniBrowser's proxy is a server here
// in Node, so every request of its pages comes here: the build is served as ORIGIN, each other
// request is noted and refused, and the fake bridge's calls arrive as POSTs to ORIGIN/__cv/.
// Each window's document is the build's page with the window's scripts put ahead of its own, as
// Playwright's init scripts run. One browser serves a whole test file; each test's "context" is
// the windows it opened, closed (the first one kept, emptied) when it ends.
//
// A test gets the part of a Playwright page that test_page.ts names, with Playwright's meaning:
// locators wait, are strict and click through the mouse at the element's centre, sending the
// click again where it landed on something else; keys go through W3C key actions. A crash of
// the web process ends the driver's session: the test fails saying so, and the next test starts
// another browser.
import { spawn, type ChildProcess } from "node:child_process";
import { access, mkdtemp, rm } from "node:fs/promises";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { clickGuard } from "./click_guard.js";
import { type Answer, buildFile, distFolder, ORIGIN, setEngineFault, type WindowOpener } from "./harness";
import type { ElementState, TestContext, TestLocator, TestPage, TestRequest, TestRoute } from "./test_page";

export const MINIBROWSER = process.env.CV_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// Playwright's page size, so that a test's coordinates and wrapping are the same in both engines.
const VIEWPORT = { width: 1280, height: 720 };
// How long an action waits for its element, as Playwright's default.
const ACTION_MS = 30_000;
// How long a browser may take to start: seconds as a rule, far more on a loaded machine.
const START_MS = 60_000;
// The click guard's tools, as an expression a script in the page evaluates.
const CLICK_GUARD = `(${clickGuard.toString()})()`;

// What the browser is started with: a language and time zone, or the engine's own (null).
export interface BrowserChoice {
  locale: string | null;
  timezoneId: string | null;
  userAgent?: string;
}

// A browser whose start did not answer in START_MS.
class BrowserStalled extends Error {}

class WebDriverError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

// A closed page's operations fail as Playwright's do, in words harness.ts's closedTarget knows.
const closedError = () => new Error("Target page, context or browser has been closed");

async function present(path: string, what: string): Promise<void> {
  try {
    await access(path);
  } catch {
    throw new Error(`the WebKitGTK page tests need ${what}, which is not at ${path} (scripts/setup installs it)`);
  }
}

async function onPath(command: string, what: string): Promise<void> {
  const dirs = (process.env.PATH ?? "").split(":").filter(Boolean);
  for (const dir of dirs) {
    try {
      await access(join(dir, command));
      return;
    } catch {
      // Not in this folder.
    }
  }
  throw new Error(`the WebKitGTK page tests need ${what} (${command} is not on PATH; scripts/setup installs it)`);
}

const freePort = () =>
  new Promise<number>((resolve, reject) => {
    const probe = createNetServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      probe.close(() =>
        typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port")),
      );
    });
  });

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

// A child process that goes with the test run however the run ends.
const children = new Set<ChildProcess>();
process.once("exit", () => {
  for (const child of children) child.kill("SIGKILL");
});

function own(child: ChildProcess): ChildProcess {
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}

async function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await ended;
  clearTimeout(timer);
}

// Xvfb picks a free display itself and writes its number once it accepts connections.
async function startX(): Promise<{ display: string; server: ChildProcess }> {
  const server = own(
    spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    }),
  );
  let log = "";
  server.stderr?.on("data", (chunk: Buffer) => (log = (log + chunk.toString()).slice(-4000)));
  const display = await new Promise<string>((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display in 30 s: ${log}`)), 30_000);
    (server.stdio[3] as NodeJS.ReadableStream).on("data", (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    server.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (${code}) before it gave a display: ${log}`));
    });
  });
  return { display, server };
}

// The scripts at the top of a window's document, before the test's: the bridge's end that
// reaches this server, its calls numbered in the order made, and the page's uncaught errors
// reported as Chromium's pageerror is. `load` tells this document's calls from an earlier one's.
function windowPrelude(id: string, load: number): string {
  return `(() => {
  const post = (path, body) => fetch(path, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
  let made = 0;
  Object.defineProperty(window, "__cvCalls", { value: () => [${JSON.stringify(id)}, ${load}, made] });
  window.__cvNative = async (cmd, args) => {
    const response = await post("/__cv/native", { window: ${JSON.stringify(id)}, load: ${load}, seq: ++made, cmd, args });
    const answer = await response.json();
    if (!response.ok) throw new Error(answer.error);
    return answer.answer;
  };
  const report = (message) => void post("/__cv/error", { window: ${JSON.stringify(id)}, message: String(message) }).catch(() => {});
  addEventListener("error", (e) => report(e.error?.message ?? e.message));
  addEventListener("unhandledrejection", (e) => report(e.reason?.message ?? e.reason));
})();`;
}

// The bridge's calls of one document, handed to the fake in the order the page made them. In
// Chromium a call reaches Node in order and before the step of the test that made it returns;
// here each step waits, before it returns, until the calls the page had made have arrived.
class DocumentCalls {
  private next = 1;
  private readonly early = new Map<number, () => void>();
  private readonly waiters: { made: number; arrived: () => void }[] = [];

  arrive(seq: number, dispatch: () => void): void {
    this.early.set(seq, dispatch);
    for (let d = this.early.get(this.next); d; d = this.early.get(this.next)) {
      this.early.delete(this.next);
      this.next += 1;
      d();
    }
    for (const w of this.waiters.splice(0)) {
      if (this.next > w.made) w.arrived();
      else this.waiters.push(w);
    }
  }

  arrived(made: number): Promise<void> {
    if (this.next > made) return Promise.resolve();
    return new Promise((arrived) => this.waiters.push({ made, arrived }));
  }
}

interface OpenWindow {
  label: string;
  scripts: string[];
  answer: (cmd: string, args: Record<string, unknown>) => Promise<Answer>;
  context: WebKitContext;
  // The documents served to it so far, and the calls of the last.
  loads: number;
  calls: DocumentCalls;
}

// MiniBrowser under WebKitWebDriver on its own X server, with the server its pages load through.
export class WebKitBrowser {
  private x?: ChildProcess;
  private driver?: ChildProcess;
  private server?: Server;
  private driverPort = 0;
  private session = "";
  private scratch = "";
  private log = "";
  private fault: string | undefined;
  // The window the session's commands go to, and the one kept from test to test.
  private current = "";
  private kept = "";
  private nextWindow = 1;
  private queue: Promise<unknown> = Promise.resolve();
  readonly windows = new Map<string, OpenWindow>();
  context: WebKitContext | undefined;

  private constructor(
    readonly choice: BrowserChoice,
    private readonly folder: string,
  ) {}

  static async launch(choice: BrowserChoice, folder: string = distFolder()): Promise<WebKitBrowser> {
    if (choice.locale !== null && choice.locale !== "en-US")
      throw new Error(`the WebKitGTK page tests can give the browser American English alone, not ${choice.locale}`);
    await onPath("Xvfb", "an X server (the package xvfb)");
    await onPath("WebKitWebDriver", "WebKitGTK's WebDriver (the package webkit2gtk-driver)");
    await present(MINIBROWSER, "WebKitGTK's MiniBrowser (the package libwebkit2gtk-4.1-0)");
    // A browser that never comes up (a whole run once saw its start wait past vitest's 180 s) is
    // the machine's, not the test's: it is ended and started once more, saying so. A second start
    // that does not come up fails.
    for (let attempt = 1; ; attempt++) {
      const browser = new WebKitBrowser(choice, folder);
      try {
        await browser.start();
        return browser;
      } catch (err) {
        await browser.close();
        if (attempt === 2 || !(err instanceof BrowserStalled)) throw err;
        console.error(`${err.message}\nMiniBrowser is started once more`);
      }
    }
  }

  get faulted(): string | undefined {
    return this.fault;
  }

  private async start(): Promise<void> {
    this.scratch = await mkdtemp(join(tmpdir(), "cv-webkit-"));
    this.server = createServer((req, res) => void this.serve(req, res));
    this.server.on("connect", (req: IncomingMessage, socket) => {
      this.noteRequest(`https://${req.url ?? ""}/`);
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
    });
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    const proxy = (this.server.address() as { port: number }).port;
    const x = await startX();
    this.x = x.server;
    this.driverPort = await freePort();
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      DISPLAY: x.display,
      GDK_BACKEND: "x11",
      // No session bus: nothing starts desktop portals for each browser, and nothing of the
      // machine's own session is reached.
      DBUS_SESSION_BUS_ADDRESS: "disabled:",
      NO_AT_BRIDGE: "1",
      // As the program's journeys run it on an X server with no GPU.
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      XDG_RUNTIME_DIR: this.scratch,
      XDG_CACHE_HOME: join(this.scratch, "cache"),
      XDG_DATA_HOME: join(this.scratch, "data"),
      XDG_CONFIG_HOME: join(this.scratch, "config"),
      // WebKitGTK reads its language from the C library's locale, and the machine has no
      // locale but C installed: American English is the one it can be given.
      ...(this.choice.locale !== null && { LANGUAGE: "en_US", LC_MESSAGES: "en_US.UTF-8" }),
    };
    delete env.WAYLAND_DISPLAY;
    delete env.WEBKIT_INSPECTOR_SERVER;
    this.driver = own(
      spawn("WebKitWebDriver", [`--port=${this.driverPort}`], { env, stdio: ["ignore", "pipe", "pipe"] }),
    );
    // MiniBrowser's output comes through the driver's: a crash of the web process is said
    // there at once, before any command finds the session gone.
    const watch = (chunk: Buffer) => {
      const text = chunk.toString();
      this.log = (this.log + text).slice(-8000);
      if (/WebProcess CRASHED/i.test(text)) this.setFault("WebKitGTK's web process crashed (MiniBrowser said so)");
    };
    this.driver.stdout?.on("data", watch);
    this.driver.stderr?.on("data", watch);
    await this.waitForDriver();
    const args = [
      "--automation",
      `--proxy=http://127.0.0.1:${proxy}`,
      ...(this.choice.timezoneId !== null ? [`--time-zone=${this.choice.timezoneId}`] : []),
      ...(this.choice.userAgent !== undefined ? [`--user-agent=${this.choice.userAgent}`] : []),
    ];
    // The driver answers a new session once MiniBrowser has come up, and waits for that without
    // a limit of its own. Given up, the request fails when the driver is ended; that is expected.
    const creating = this.call<{ sessionId: string }>("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args } } },
    });
    creating.catch(() => undefined);
    let timer: NodeJS.Timeout | undefined;
    const stalled = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        reject(
          new BrowserStalled(
            `MiniBrowser did not come up in ${START_MS / 1000} s; it and WebKitWebDriver said: ${this.log.slice(-2000)}`,
          ),
        );
      }, START_MS);
    });
    const created = await Promise.race([creating, stalled]).finally(() => clearTimeout(timer));
    this.session = created.sessionId;
    await this.command("POST", "/timeouts", { script: 600_000, pageLoad: 120_000 });
    this.kept = this.current = await this.command<string>("GET", "/window");
    await this.size();
  }

  private async waitForDriver(): Promise<void> {
    const deadline = Date.now() + 30_000;
    while (Date.now() < deadline) {
      if (this.driver?.exitCode !== null)
        throw new Error(`WebKitWebDriver ended (${this.driver?.exitCode}): ${this.log}`);
      try {
        await this.call("GET", "/status");
        return;
      } catch {
        await pause(50);
      }
    }
    throw new Error(`WebKitWebDriver does not listen on port ${this.driverPort}: ${this.log}`);
  }

  private setFault(reason: string): void {
    if (this.fault !== undefined) return;
    this.fault = reason;
    setEngineFault(reason);
  }

  private async call<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`http://127.0.0.1:${this.driverPort}${path}`, {
      method,
      headers: { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) {
      const { error = String(response.status), message = "" } = answer.value ?? {};
      throw new WebDriverError(error, `${method} ${path}: ${error}: ${message}`);
    }
    return answer.value;
  }

  // A command of the session; a session the driver ended tells what became of the page.
  private async command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    if (this.fault !== undefined) throw new Error(this.fault);
    try {
      return await this.call<T>(method, `/session/${this.session}${path}`, body);
    } catch (err) {
      if (this.driver?.exitCode !== null || this.driver?.signalCode !== null) {
        this.setFault(`WebKitWebDriver ended while the test ran: ${this.log.slice(-2000)}`);
        throw new Error(this.fault);
      }
      // A crash shows first as a command that failed for no reason given; MiniBrowser says
      // what happened a moment later.
      if (err instanceof WebDriverError && err.code !== "invalid session id") {
        for (let i = 0; i < 25 && this.fault === undefined; i++) await pause(20);
        if (this.fault !== undefined) throw new Error(`${this.fault}: ${err.message}`);
      }
      if (err instanceof WebDriverError && err.code === "invalid session id") {
        this.setFault(
          /crash/i.test(err.message)
            ? `WebKitGTK's web process crashed, which ended the session (${err.message})`
            : `WebKitGTK's session ended (${err.message})`,
        );
        throw new Error(this.fault);
      }
      throw err;
    }
  }

  // Runs one step against a window, the session pointed at it first; steps of different windows
  // take turns, as the session has one current window.
  exclusive<T>(handle: string | null, step: () => Promise<T>): Promise<T> {
    const run = this.queue.then(async () => {
      if (handle !== null && this.current !== handle) {
        await this.command("POST", "/window", { handle });
        this.current = handle;
      }
      return step();
    });
    this.queue = run.catch(() => undefined);
    return run;
  }

  // Runs a script in the current window: `body` is an async function's body with the page tools
  // in T; what it returns comes back, what it throws is thrown here.
  async script<T>(body: string): Promise<T> {
    // The body runs in a task of the page's own, as a script Playwright runs is one. Run as the
    // driver calls it, the page's microtasks would run after each event the script dispatches.
    const source = `const T = (${pageTools.toString()})();
const calls = () => window.__cvCalls?.() ?? null;
return new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    resolve((async () => { ${body} })());
  };
  channel.port2.postMessage(null);
}).then((v) => ({ v, u: v === undefined, c: calls() }), (e) => ({ e: String((e && e.stack) || e), c: calls() }));`;
    const result = await this.command<{ v?: T; u?: boolean; e?: string; c: [string, number, number] | null }>(
      "POST",
      "/execute/sync",
      { script: source, args: [] },
    );
    await this.callsArrived(result.c);
    if (result.e !== undefined) throw new Error(result.e);
    return (result.u ? undefined : result.v) as T;
  }

  // Returns once the calls a document had made, as a script saw them, have reached the fake.
  private async callsArrived(made: [string, number, number] | null): Promise<void> {
    if (!made) return;
    const [id, load, count] = made;
    const window = this.windows.get(id);
    if (!window || window.loads !== load) return;
    let timer: NodeJS.Timeout | undefined;
    await Promise.race([
      window.calls.arrived(count),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the page's calls to the bridge did not arrive in 10 s")), 10_000);
      }),
    ]).finally(() => clearTimeout(timer));
  }

  run<T>(handle: string, body: string): Promise<T> {
    return this.exclusive(handle, () => this.script<T>(body));
  }

  refresh(handle: string): Promise<void> {
    return this.exclusive(handle, async () => {
      await this.command("POST", "/refresh", {});
    });
  }

  actions(handle: string, actions: unknown[]): Promise<void> {
    return this.exclusive(handle, async () => {
      await this.command("POST", "/actions", { actions });
      // What the keys and clicks made the page ask for has arrived, as in Chromium.
      await this.script("return null;");
    });
  }

  // The window's page area made Playwright's size: the window's own bars are measured off.
  private async size(): Promise<void> {
    await this.command("POST", "/window/rect", VIEWPORT);
    const inner = await this.script<{ width: number; height: number }>(
      "return { width: innerWidth, height: innerHeight };",
    );
    await this.command("POST", "/window/rect", {
      width: VIEWPORT.width * 2 - inner.width,
      height: VIEWPORT.height * 2 - inner.height,
    });
  }

  async openWindow(opened: Omit<OpenWindow, "loads" | "calls">): Promise<WebKitPage> {
    const id = `w${this.nextWindow++}`;
    const window: OpenWindow = { ...opened, loads: 0, calls: new DocumentCalls() };
    this.windows.set(id, window);
    // A context's first window is the kept one; others are new windows.
    const reuse = !window.context.holdsKept;
    window.context.holdsKept = true;
    const handle = reuse
      ? this.kept
      : await this.exclusive(null, async () => {
          const created = await this.command<{ handle: string }>("POST", "/window/new", { type: "window" });
          await this.command("POST", "/window", { handle: created.handle });
          this.current = created.handle;
          await this.size();
          return created.handle;
        });
    const page = new WebKitPage(this, handle, id, window.label);
    await this.exclusive(handle, () => this.command("POST", "/url", { url: `${ORIGIN}/?cv-window=${id}` }));
    return page;
  }

  // Ends a test's windows: each but the kept one closes; the kept one goes to an empty page of
  // the origin, whose storage is emptied, as a fresh context's would be.
  async closeWindows(pages: WebKitPage[]): Promise<void> {
    for (const page of pages) {
      page.closed = true;
      this.windows.delete(page.id);
    }
    if (this.fault !== undefined) return;
    for (const page of pages) {
      if (page.handle === this.kept) continue;
      await this.exclusive(page.handle, () => this.command("DELETE", "/window"));
      this.current = "";
    }
    await this.exclusive(this.kept, async () => {
      // No key or button a test left down is down for the next.
      await this.command("DELETE", "/actions");
      await this.command("POST", "/url", { url: `${ORIGIN}/__cv/blank` });
      await this.script("localStorage.clear(); sessionStorage.clear();");
      await this.command("DELETE", "/cookie");
    });
  }

  private noteRequest(url: string): void {
    for (const listener of this.context?.listeners ?? []) listener({ url: () => url });
  }

  private async serve(req: IncomingMessage, res: ServerResponse): Promise<void> {
    try {
      const url = new URL(req.url ?? "/", ORIGIN);
      if (url.origin !== ORIGIN) {
        this.noteRequest(url.href);
        res.writeHead(502).end();
        return;
      }
      if (url.pathname.startsWith("/__cv/")) return await this.harness(url.pathname, req, res);
      this.noteRequest(url.href);
      if (await this.context?.routed(url.href, res)) return;
      const { body, type, page } = await buildFile(this.folder, url.pathname);
      const window = this.windows.get(url.searchParams.get("cv-window") ?? "");
      if (!page || !window) {
        res.writeHead(200, { "content-type": type }).end(body);
        return;
      }
      // Ahead of every script of the page, as Playwright's init scripts run.
      window.loads += 1;
      window.calls = new DocumentCalls();
      const scripts = [windowPrelude(url.searchParams.get("cv-window")!, window.loads), ...window.scripts]
        .map((s) => `<script>${s.replace(/<\/script/gi, "<\\/script")}</script>`)
        .join("");
      const html = body.toString("utf8").replace(/<head>/i, (head) => head + scripts);
      res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" }).end(html);
    } catch (err) {
      res.writeHead(500).end(String(err));
    }
  }

  // The fake bridge's calls and the page's errors.
  private async harness(path: string, req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (path === "/__cv/blank") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end("<!doctype html><title>blank</title>");
      return;
    }
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const message = JSON.parse(Buffer.concat(chunks).toString("utf8")) as {
      window: string;
      load?: number;
      seq?: number;
      cmd?: string;
      args?: Record<string, unknown>;
      message?: string;
    };
    const window = this.windows.get(message.window);
    if (path === "/__cv/error") {
      console.error(`[${window?.label ?? message.window}] ${message.message}`);
      res.writeHead(204).end();
      return;
    }
    // A closed window's, or an earlier document's, goes unanswered by the fake, as in Chromium.
    if (!window || message.load !== window.loads) {
      res.writeHead(410, { "content-type": "application/json" }).end(JSON.stringify({ error: "the page has gone" }));
      return;
    }
    const answer = window.answer;
    window.calls.arrive(Number(message.seq), () => {
      answer(String(message.cmd), message.args ?? {}).then(
        (value) => res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify({ answer: value })),
        (err: unknown) => {
          // A handler that fails otherwise than as the native side does rejects the page's call.
          const error = err instanceof Error ? err.message : String(err);
          res.writeHead(500, { "content-type": "application/json" }).end(JSON.stringify({ error }));
        },
      );
    });
  }

  newContext(): WebKitContext {
    this.context = new WebKitContext(this);
    return this.context;
  }

  async close(): Promise<void> {
    if (this.session && this.fault === undefined) {
      await this.call("DELETE", `/session/${this.session}`).catch(() => undefined);
    }
    this.session = "";
    await stop(this.driver);
    await stop(this.x);
    await new Promise<void>((resolve) => (this.server?.listening ? this.server.close(() => resolve()) : resolve()));
    this.server?.closeAllConnections();
    if (this.scratch) await rm(this.scratch, { recursive: true, force: true });
  }

  // What the driver and MiniBrowser said last, for a failure's message.
  get output(): string {
    return this.log;
  }
}

// One test's windows, as a Playwright context is; `opener` is what FakeNative opens them with.
export class WebKitContext implements TestContext {
  readonly listeners: ((request: TestRequest) => void)[] = [];
  readonly pages: WebKitPage[] = [];
  holdsKept = false;
  readonly opener: WindowOpener<WebKitPage>;

  constructor(private readonly browser: WebKitBrowser) {
    this.opener = {
      open: async (label, scripts, answer) => {
        const page = await browser.openWindow({ label, scripts, answer, context: this });
        this.pages.push(page);
        return page;
      },
    };
  }

  on(_event: "request", listener: (request: TestRequest) => void): this {
    this.listeners.push(listener);
    return this;
  }

  private readonly routes: { matches: (url: string) => boolean; handler: (route: TestRoute) => unknown }[] = [];

  route(url: string | RegExp, handler: (route: TestRoute) => unknown): Promise<void> {
    this.routes.unshift({ matches: urlMatcher(url), handler });
    return Promise.resolve();
  }

  // Whether a route answered the request, as Playwright's context routes do: the last added
  // that matches takes it.
  async routed(url: string, res: ServerResponse): Promise<boolean> {
    const route = this.routes.find((r) => r.matches(url));
    if (!route) return false;
    let answered = false;
    await route.handler({
      request: () => ({ url: () => url }),
      fulfill: async ({ body, contentType }) => {
        answered = true;
        res.writeHead(200, { "content-type": contentType ?? "application/octet-stream" }).end(body);
      },
      abort: async () => {
        answered = true;
        res.destroy();
      },
    });
    if (!answered) throw new Error(`the route for ${url} neither fulfilled nor aborted it`);
    return true;
  }

  async close(): Promise<void> {
    if (this.browser.context === this) this.browser.context = undefined;
    await this.browser.closeWindows(this.pages.splice(0));
  }
}

// A locator's steps, resolved in the page by pageTools: CSS from every element found so far
// (the document at first), a role with an accessible name, one of the elements by its index.
type Step =
  | { css: string; hasText?: string }
  | { role: string; name?: string }
  | { text: string; exact: boolean }
  | { nth: number };

// The keys of Playwright's names that are not characters, as W3C key actions name them.
const KEYS: Record<string, string> = {
  Backspace: "\uE003",
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Control: "\uE009",
  ControlOrMeta: "\uE009",
  Alt: "\uE00A",
  Escape: "\uE00C",
  Space: " ",
  PageUp: "\uE00E",
  PageDown: "\uE00F",
  End: "\uE010",
  Home: "\uE011",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
  Insert: "\uE016",
  Delete: "\uE017",
  Meta: "\uE03D",
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xe031 + i)])),
  ...Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`Numpad${i}`, String.fromCharCode(0xe01a + i)])),
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  NumpadMultiply: "\uE024",
  NumpadAdd: "\uE025",
  NumpadSubtract: "\uE027",
  NumpadDecimal: "\uE028",
  NumpadDivide: "\uE029",
};

function keyValue(name: string): string {
  if (KEYS[name] !== undefined) return KEYS[name];
  const code = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(name);
  if (code) return (code[1] ?? code[2]).toLowerCase();
  if ([...name].length === 1) return name;
  throw new Error(`the WebKitGTK harness knows no key named ${JSON.stringify(name)}`);
}

// "Control+Shift+Enter" as its keys, the last the one pressed; "+" alone or last is the key.
function keyChord(chord: string): string[] {
  const parts = chord.split("+");
  if (parts.at(-1) === "" && parts.length > 1) {
    parts.splice(-2, 2, "+");
  }
  return parts.map(keyValue);
}

const keyActions = (actions: unknown[]) => [{ type: "key", id: "keyboard", actions }];

export class WebKitPage implements TestPage {
  closed = false;
  readonly keyboard: TestPage["keyboard"];
  readonly mouse: TestPage["mouse"];

  constructor(
    readonly browser: WebKitBrowser,
    readonly handle: string,
    readonly id: string,
    readonly label: string,
  ) {
    const keys = (actions: unknown[]) => this.act(keyActions(actions));
    this.keyboard = {
      press: (key) => {
        const chord = keyChord(key);
        return keys([
          ...chord.map((value) => ({ type: "keyDown", value })),
          ...chord.reverse().map((value) => ({ type: "keyUp", value })),
        ]);
      },
      type: (text) =>
        keys(
          [...text].flatMap((c) => {
            const value = c === "\n" ? KEYS.Enter : c;
            return [
              { type: "keyDown", value },
              { type: "keyUp", value },
            ];
          }),
        ),
      down: (key) => keys([{ type: "keyDown", value: keyValue(key) }]),
      up: (key) => keys([{ type: "keyUp", value: keyValue(key) }]),
    };
    this.mouse = { click: (x, y) => this.clickAt(x, y) };
  }

  isClosed(): boolean {
    return this.closed;
  }

  private act(actions: unknown[]): Promise<void> {
    if (this.closed) return Promise.reject(closedError());
    return this.browser.actions(this.handle, actions);
  }

  run<T>(body: string): Promise<T> {
    if (this.closed) return Promise.reject(closedError());
    return this.browser.run<T>(this.handle, body);
  }

  clickAt(x: number, y: number): Promise<void> {
    return this.act([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y), duration: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
  }

  evaluate<R, Arg>(fn: (arg: Arg) => R | Promise<R>, arg?: Arg): Promise<R> {
    return this.run<R>(`return await (${fn.toString()})(${argument(arg)});`);
  }

  // Looks in the page for up to a second at a time, so that a crash between looks is seen.
  async waitForFunction<R, Arg>(
    fn: (arg: Arg) => R | Promise<R>,
    arg?: Arg,
    options: { timeout?: number } = {},
  ): Promise<unknown> {
    const timeout = options.timeout ?? ACTION_MS;
    const deadline = Date.now() + timeout;
    for (;;) {
      const held = await this.run<boolean>(`const f = (${fn.toString()}); const arg = ${argument(arg)};
const end = performance.now() + 1000;
for (;;) {
  if (await f(arg)) return true;
  if (performance.now() > end) return false;
  await new Promise((r) => setTimeout(r, 16));
}`);
      if (held) return true;
      if (Date.now() > deadline) throw new Error(`page.waitForFunction: timed out after ${timeout} ms: ${fn}`);
    }
  }

  locator(selector: string, options: { hasText?: string } = {}): TestLocator {
    return new WebKitLocator(this, selectorSteps(selector, options.hasText));
  }

  getByRole(role: "button" | "checkbox", options: { name?: string } = {}): TestLocator {
    return new WebKitLocator(this, [{ role, name: options.name }]);
  }

  getByText(text: string, options: { exact?: boolean } = {}): TestLocator {
    return new WebKitLocator(this, [{ text, exact: options.exact ?? false }]);
  }

  // Not strict, as Playwright's page methods are not: the first element found is the one.
  async waitForSelector(selector: string, options: { state?: ElementState; timeout?: number } = {}): Promise<void> {
    await new WebKitLocator(this, [{ css: selector }]).wait(options.state ?? "visible", options.timeout, false);
  }

  async focus(selector: string): Promise<void> {
    await new WebKitLocator(this, [{ css: selector }, { nth: 0 }]).focus();
  }

  // The script runs as the page's own do, as it is added.
  async addScriptTag(options: { content: string }): Promise<void> {
    await this.run(`const script = document.createElement("script");
script.textContent = ${JSON.stringify(options.content)};
document.head.append(script);
return null;`);
  }

  async reload(): Promise<void> {
    if (this.closed) throw closedError();
    // Returns once the new document's load event has fired, as Playwright's reload does.
    await this.browser.refresh(this.handle);
  }
}

// Playwright's URL globs: ** is any text, * any text but "/".
function urlMatcher(url: string | RegExp): (href: string) => boolean {
  if (url instanceof RegExp) return (href) => url.test(href);
  const pattern = url
    .split("**")
    .map((part) =>
      part
        .split("*")
        .map((s) => s.replace(/[.+?^${}()|[\]\\]/g, "\\$&"))
        .join("[^/]*"),
    )
    .join(".*");
  const re = new RegExp(`^${pattern}$`);
  return (href) => re.test(href);
}

// A selector's steps: CSS, and Playwright's ">>" chains of CSS and "nth=" picks.
function selectorSteps(selector: string, hasText?: string): Step[] {
  const steps: Step[] = selector.split(">>").map((part) => {
    const nth = /^\s*nth=(-?\d+)\s*$/.exec(part);
    return nth ? { nth: Number(nth[1]) } : { css: part.trim() };
  });
  const last = steps.at(-1)!;
  if (hasText !== undefined) {
    if (!("css" in last)) throw new Error(`the WebKitGTK harness takes hasText after CSS alone: ${selector}`);
    last.hasText = hasText;
  }
  return steps;
}

// A value as the literal text of a script's argument.
const argument = (arg: unknown) => (arg === undefined ? "undefined" : JSON.stringify(arg));

class WebKitLocator implements TestLocator {
  constructor(
    private readonly page: WebKitPage,
    private readonly steps: Step[],
  ) {}

  private get what(): string {
    return this.steps
      .map((s) =>
        "css" in s
          ? `${s.css}${s.hasText ? ` with text ${JSON.stringify(s.hasText)}` : ""}`
          : "role" in s
            ? `role ${s.role}${s.name ? ` named ${JSON.stringify(s.name)}` : ""}`
            : "text" in s
              ? `text ${JSON.stringify(s.text)}`
              : `#${s.nth}`,
      )
      .join(" >> ");
  }

  nth(index: number): TestLocator {
    return new WebKitLocator(this.page, [...this.steps, { nth: index }]);
  }

  first(): TestLocator {
    return this.nth(0);
  }

  locator(selector: string, options: { hasText?: string } = {}): TestLocator {
    return new WebKitLocator(this.page, [...this.steps, ...selectorSteps(selector, options.hasText)]);
  }

  getByRole(role: "button" | "checkbox", options: { name?: string } = {}): TestLocator {
    return new WebKitLocator(this.page, [...this.steps, { role, name: options.name }]);
  }

  // Runs `body` on the one element found (`el`), waiting until there is one and `ready` holds of
  // it; more than one found fails, as Playwright's strict locators do.
  private async on<T>(body: string, ready = "return true;", timeout = ACTION_MS): Promise<T> {
    const deadline = Date.now() + timeout;
    let last = "no element is found";
    for (;;) {
      const result = await this.page.run<{ done?: boolean; value?: T; waiting?: string; error?: string }>(
        `const found = T.find(${JSON.stringify(this.steps)});
if (found.length > 1) return { error: found.length + " elements are found: " + found.slice(0, 3).map(T.name).join(", ") };
const el = found[0];
if (!el) return { waiting: "no element is found" };
const why = await (async () => { ${ready} })();
if (why !== true) return { waiting: String(why) };
return { done: true, value: await (async () => { ${body} })() };`,
      );
      if (result.error) throw new Error(`${this.what}: ${result.error}`);
      if (result.done) return result.value as T;
      last = result.waiting ?? last;
      if (Date.now() > deadline) throw new Error(`${this.what}: timed out after ${timeout} ms: ${last}`);
      await pause(20);
    }
  }

  // Waits for the state; `strict` fails when more than one element is found, otherwise the
  // first found is the one.
  async wait(state: ElementState, timeout = ACTION_MS, strict = true): Promise<void> {
    const deadline = Date.now() + timeout;
    for (;;) {
      const result = await this.page.run<{ held: boolean; error?: string; saw: string }>(
        `const found = T.find(${JSON.stringify(this.steps)});
if (${strict} && found.length > 1 && ${JSON.stringify(state)} !== "detached") return { held: false, error: found.length + " elements are found", saw: "" };
const el = found[0];
const shown = el !== undefined && T.visible(el);
const held = { attached: el !== undefined, detached: el === undefined, visible: shown, hidden: !shown }[${JSON.stringify(state)}];
return { held, saw: el === undefined ? "no element" : shown ? "a visible element" : "a hidden element" };`,
      );
      if (result.error) throw new Error(`${this.what}: ${result.error}`);
      if (result.held) return;
      if (Date.now() > deadline)
        throw new Error(`${this.what}: timed out after ${timeout} ms waiting to be ${state}; found ${result.saw}`);
      await pause(20);
    }
  }

  waitFor(options: { state?: ElementState; timeout?: number } = {}): Promise<void> {
    return this.wait(options.state ?? "visible", options.timeout);
  }

  async click(): Promise<void> {
    const deadline = Date.now() + ACTION_MS;
    for (;;) {
      // Visible, enabled, in view, where it was a frame ago, and the element (or one inside it)
      // under its centre: then its centre is where the mouse goes, and until the click the guard
      // turns away a press the page moved onto something else.
      const point = await this.on<{ x: number; y: number }>(
        `${CLICK_GUARD}.arm(el); return T.centre(el);`,
        `if (!T.visible(el)) return "the element is not visible";
if (T.disabled(el)) return "the element is disabled";
return await T.still(el);`,
        Math.max(deadline - Date.now(), 0),
      );
      await this.page.clickAt(point.x, point.y);
      let missed: string | null;
      try {
        missed = await this.page.run<string | null>(`return await ${CLICK_GUARD}.landed();`);
      } catch (err) {
        // A click that closed its window has nothing left to look at.
        if (this.page.isClosed() || (err instanceof WebDriverError && err.code === "no such window")) return;
        throw err;
      }
      if (missed === null) return;
      if (Date.now() > deadline)
        throw new Error(`${this.what}: timed out after ${ACTION_MS} ms: the click kept landing on ${missed}`);
    }
  }

  async focus(): Promise<void> {
    await this.on("el.focus(); return null;");
  }

  async press(key: string): Promise<void> {
    await this.focus();
    await this.page.keyboard.press(key);
  }

  async all(): Promise<TestLocator[]> {
    return Array.from({ length: await this.count() }, (_, i) => this.nth(i));
  }

  async fill(value: string): Promise<void> {
    await this.on(
      `el.focus();
if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select();
else { const range = document.createRange(); range.selectNodeContents(el); getSelection().removeAllRanges(); getSelection().addRange(range); }
if (${JSON.stringify(value)} === "") document.execCommand("delete");
else document.execCommand("insertText", false, ${JSON.stringify(value)});
return null;`,
      `if (!T.visible(el)) return "the element is not visible";
if (T.disabled(el)) return "the element is disabled";
return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el.isContentEditable || "the element is not editable";`,
    );
  }

  textContent(): Promise<string | null> {
    return this.on("return el.textContent;");
  }

  allTextContents(): Promise<string[]> {
    return this.page.run(`return T.find(${JSON.stringify(this.steps)}).map((el) => el.textContent ?? "");`);
  }

  innerText(): Promise<string> {
    return this.on("return T.innerText(el);");
  }

  allInnerTexts(): Promise<string[]> {
    return this.page.run(`return T.find(${JSON.stringify(this.steps)}).map(T.innerText);`);
  }

  innerHTML(): Promise<string> {
    return this.on("return el.innerHTML;");
  }

  async isEnabled(): Promise<boolean> {
    return !(await this.isDisabled());
  }

  isChecked(): Promise<boolean> {
    return this.on(
      `if (el instanceof HTMLInputElement && ["checkbox", "radio"].includes(el.type)) return el.checked;
const state = el.getAttribute("aria-checked");
if (state === null) throw new Error("not a checkbox or radio button");
return state === "true";`,
    );
  }

  check(): Promise<void> {
    return this.checkTo(true);
  }

  uncheck(): Promise<void> {
    return this.checkTo(false);
  }

  private async checkTo(checked: boolean): Promise<void> {
    if ((await this.isChecked()) === checked) return;
    await this.click();
    if ((await this.isChecked()) !== checked) throw new Error(`${this.what}: the click did not change its state`);
  }

  selectOption(value: string): Promise<string[]> {
    return this.on(
      `if (!(el instanceof HTMLSelectElement)) throw new Error("not a select element");
const wanted = ${JSON.stringify(value)};
const option = [...el.options].find((o) => o.value === wanted) ?? [...el.options].find((o) => o.label === wanted);
if (!option) throw new Error("no option " + JSON.stringify(wanted));
el.value = option.value;
el.dispatchEvent(new Event("input", { bubbles: true }));
el.dispatchEvent(new Event("change", { bubbles: true }));
return [option.value];`,
      `if (!T.visible(el)) return "the element is not visible";
if (T.disabled(el)) return "the element is disabled";
return true;`,
    );
  }

  inputValue(): Promise<string> {
    return this.on(
      `if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)) throw new Error("not an input element");
return el.value;`,
    );
  }

  getAttribute(name: string): Promise<string | null> {
    return this.on(`return el.getAttribute(${JSON.stringify(name)});`);
  }

  isDisabled(): Promise<boolean> {
    return this.on("return T.disabled(el);");
  }

  count(): Promise<number> {
    return this.page.run(`return T.find(${JSON.stringify(this.steps)}).length;`);
  }

  async isVisible(): Promise<boolean> {
    const result = await this.page.run<{ shown: boolean; many: number }>(
      `const found = T.find(${JSON.stringify(this.steps)});
return { shown: found.length === 1 && T.visible(found[0]), many: found.length };`,
    );
    if (result.many > 1) throw new Error(`${this.what}: ${result.many} elements are found`);
    return result.shown;
  }

  evaluateAll<R, Arg>(fn: (elements: (HTMLElement | SVGElement)[], arg: Arg) => R | Promise<R>, arg?: Arg): Promise<R> {
    return this.page.run<R>(
      `return await (${fn.toString()})(T.find(${JSON.stringify(this.steps)}), ${argument(arg)});`,
    );
  }
}

// Runs in the page (its text is put into each script): finding a locator's elements and
// Playwright's tests of them.
function pageTools() {
  type Found = HTMLElement | SVGElement;
  type ToolStep =
    | { css: string; hasText?: string }
    | { role: string; name?: string }
    | { text: string; exact: boolean }
    | { nth: number };
  const normal = (s: string) =>
    s
      .replace(/[\u200b\u00ad]/g, "")
      .replace(/\s+/g, " ")
      .trim();
  // Visible: drawn with a box of some size, as Playwright has it.
  const visible = (el: Element): boolean => {
    const style = getComputedStyle(el);
    if (style.display === "contents") return [...el.children].some(visible);
    if (!el.checkVisibility()) return false;
    if (style.visibility !== "visible") return false;
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  };
  const disabled = (el: Element): boolean =>
    (el.matches("button, input, select, textarea, option, optgroup") && el.matches(":disabled")) ||
    el.closest('[aria-disabled="true"]') !== null;
  // The elements of each role the tests ask for, by their tag or their role attribute.
  const ROLES: Record<string, string> = {
    button:
      "button, input[type=button], input[type=submit], input[type=reset], input[type=image], summary, [role=button]",
    checkbox: "input[type=checkbox], [role=checkbox]",
  };
  const IMPLICIT: Record<string, string> = {
    button: "button, input[type=button], input[type=submit], input[type=reset], input[type=image], summary",
    checkbox: "input[type=checkbox]",
  };
  const accessibleName = (el: Element): string => {
    const by = el.getAttribute("aria-labelledby");
    if (by)
      return normal(
        by
          .split(/\s+/)
          .map((id) => document.getElementById(id)?.textContent ?? "")
          .join(" "),
      );
    const label = el.getAttribute("aria-label");
    if (label && normal(label)) return normal(label);
    if (el instanceof HTMLInputElement && ["button", "submit", "reset"].includes(el.type)) return normal(el.value);
    if (el instanceof HTMLInputElement && el.labels?.length)
      return normal([...el.labels].map((l) => l.textContent ?? "").join(" "));
    const text = normal(el.textContent ?? "");
    return text || normal(el.getAttribute("title") ?? "");
  };
  const ofRole = (el: Element, role: string) => {
    const own = el.getAttribute("role");
    return own ? own.split(/\s+/)[0] === role : el.matches(IMPLICIT[role]);
  };
  const inTree = (el: Element) =>
    el.closest('[aria-hidden="true"]') === null && el.checkVisibility({ visibilityProperty: true });
  const inOrder = (all: Element[]) =>
    [...new Set(all)].sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  const find = (steps: ToolStep[]): Found[] => {
    let found: Element[] | null = null;
    for (const step of steps) {
      const roots: ParentNode[] = found ?? [document];
      if ("nth" in step) {
        const one: Element | undefined = (found ?? []).at(step.nth);
        found = one ? [one] : [];
      } else if ("text" in step) {
        const wanted = normal(step.text);
        // Exact is the whole text, case and all; otherwise a part of it, in any case.
        const holds = (el: Element) => {
          const text = normal(el.textContent ?? "");
          return step.exact ? text === wanted : text.toLowerCase().includes(wanted.toLowerCase());
        };
        // The innermost: an element none of whose children holds the text itself.
        found = inOrder(roots.flatMap((root) => [...root.querySelectorAll("*")])).filter(
          (el) =>
            !["SCRIPT", "STYLE", "HEAD", "HTML"].includes(el.tagName) && holds(el) && ![...el.children].some(holds),
        );
      } else if ("css" in step) {
        const text = step.hasText === undefined ? undefined : normal(step.hasText).toLowerCase();
        // A selector that starts with a combinator is relative to the element found before.
        const css = /^\s*[>+~]/.test(step.css) ? `:scope ${step.css}` : step.css;
        found = inOrder(roots.flatMap((root) => [...root.querySelectorAll(css)])).filter(
          (el) =>
            text === undefined ||
            normal(el.textContent ?? "")
              .toLowerCase()
              .includes(text),
        );
      } else {
        const css = ROLES[step.role];
        if (!css) throw new Error(`the WebKitGTK harness knows no role ${step.role}`);
        const name = step.name === undefined ? undefined : normal(step.name).toLowerCase();
        found = inOrder(roots.flatMap((root) => [...root.querySelectorAll(css)])).filter(
          (el) =>
            ofRole(el, step.role) &&
            inTree(el) &&
            (name === undefined || accessibleName(el).toLowerCase().includes(name)),
        );
      }
    }
    return (found ?? []) as Found[];
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const centre = (el: Element) => {
    const box = el.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  };
  // Scrolled into view, where it was a frame ago, and the element hit at its centre.
  const still = async (el: Element): Promise<true | string> => {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const before = el.getBoundingClientRect();
    await frame();
    const after = el.getBoundingClientRect();
    if (before.x !== after.x || before.y !== after.y || before.width !== after.width || before.height !== after.height)
      return "the element is moving";
    const { x, y } = centre(el);
    const hit = document.elementFromPoint(x, y);
    if (!hit || !(hit === el || el.contains(hit)))
      return `${hit ? describe(hit) : "nothing"} would receive the click at the element's centre`;
    return true;
  };
  // WebKit ends innerText with a line break for a last block, which the standard (and
  // Chromium) drop; a line break the text itself ends with stays.
  const innerText = (el: Element) => {
    if (!(el instanceof HTMLElement)) return el.textContent ?? "";
    const text = el.innerText;
    const added = /\n*$/.exec(text)![0].length - /\n*$/.exec(el.textContent ?? "")![0].length;
    return added > 0 ? text.slice(0, -added) : text;
  };
  const describe = (el: Element) => `${el.tagName.toLowerCase()}${[...el.classList].map((c) => "." + c).join("")}`;
  return { find, visible, disabled, centre, still, innerText, name: describe };
}
