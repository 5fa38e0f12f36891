// The hooks every page-test file shares: one browser for the file, and for each test a fresh
// browser context serving the build, with its fake native side. Apart from the harness because
// it needs Vitest's hooks, which the benchmarks (run outside Vitest) cannot import.
//
// The browser is Chromium, or WebKitGTK (webkit.ts) when CV_UI_ENGINE is "webkit" and the file's
// suite says `webkit: true`: ctest runs such a file's blocks in both, as ui_chromium/… and
// ui_webkit/…, and its tests see their pages through test_page.ts's types.
import { rm } from "node:fs/promises";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, it } from "vitest";
import { buildAlonePage, distFolder, FakeNative, launchChromium, serveBuild, setEngineFault } from "./harness";
import type { TestContext, TestPage } from "./test_page";
import { type BrowserChoice, WebKitBrowser, type WebKitContext } from "./webkit";

// What a browser context of the page tests is: American English on UTC unless a suite names
// otherwise; null leaves the language or time zone to the browser.
export interface ContextChoice {
  locale?: string | null;
  timezoneId?: string | null;
  userAgent?: string;
}

export interface PageSuiteOptions<P extends TestPage, C> extends ContextChoice {
  // Serves the page of screens drawn alone (tests/ui/alone), built once for the file.
  alone?: boolean;
  // Whether a context opens before each test; without one each test calls fresh itself.
  eachTest?: boolean;
  // Runs on every new context before the test uses it: the file's fakes, listeners and routes.
  setup?(native: FakeNative<P, C>, context: C): void | Promise<void>;
}

// The context and fake native side of the test that runs now.
export interface PageSuite<P extends TestPage, C> {
  readonly context: C;
  readonly native: FakeNative<P, C>;
  // Closes the test's context and opens another, with these choices over the suite's.
  fresh(choice?: ContextChoice): Promise<FakeNative<P, C>>;
}

export type Engine = "chromium" | "webkit";

export function engine(): Engine {
  const named = process.env.CV_UI_ENGINE ?? "chromium";
  if (named !== "chromium" && named !== "webkit") throw new Error(`CV_UI_ENGINE names no engine: ${named}`);
  return named;
}

// A case of a both-engine file that needs Playwright's own page (its clock, which stops and moves
// the page's timers) runs in Chromium alone: the WebKitGTK side has no such clock. In WebKitGTK
// it is listed as a to-do, which a run picked by line (ctest's entries) cannot start, as it
// starts a skipped case.
export function inChromium(name: string, fn: () => Promise<void>): void {
  if (engine() === "webkit") it.todo(`${name} (Chromium alone: Playwright's clock)`);
  else it(name, fn);
}

// The page of a case that runs in Chromium alone, as Playwright's own.
export function playwrightPage(page: TestPage): Page {
  if (engine() !== "chromium") throw new Error("a page of Playwright's own is Chromium's alone");
  return page as Page;
}

// One engine's browser for a file: a context for each test.
interface FileBrowser<P extends TestPage, C> {
  newContext(choice: ContextChoice): Promise<{ context: C; native: FakeNative<P, C>; close(): Promise<void> }>;
  close(): Promise<void>;
}

function chromiumEngine(built: Promise<string | undefined>): FileBrowser<Page, BrowserContext> {
  const browser: Promise<Browser> = launchChromium();
  return {
    async newContext({ locale, timezoneId, userAgent }) {
      const folder = await built;
      const context = await (
        await browser
      ).newContext({
        ...(locale != null && { locale }),
        ...(timezoneId != null && { timezoneId }),
        ...(userAgent !== undefined && { userAgent }),
      });
      await serveBuild(context, folder);
      return { context, native: new FakeNative(context), close: () => context.close() };
    },
    async close() {
      await (await browser).close();
    },
  };
}

// One MiniBrowser for the file, started again when a test asks for another language, time zone
// or user agent, or when the last one's web process crashed.
function webkitEngine(built: Promise<string | undefined>): FileBrowser<TestPage, TestContext> {
  let browser: WebKitBrowser | undefined;
  return {
    async newContext(choice) {
      const folder = await built;
      const wanted: BrowserChoice = {
        locale: choice.locale ?? null,
        timezoneId: choice.timezoneId ?? null,
        userAgent: choice.userAgent,
      };
      if (browser && (browser.faulted !== undefined || !sameChoice(browser.choice, wanted))) {
        await browser.close();
        browser = undefined;
      }
      setEngineFault(undefined);
      browser ??= await WebKitBrowser.launch(wanted, folder ?? distFolder());
      const started = browser;
      const context: WebKitContext = started.newContext();
      return {
        context,
        native: new FakeNative<TestPage, TestContext>(context, context.opener),
        async close() {
          await context.close();
          // A crash during the test fails it, also when the test itself saw nothing of it.
          if (started.faulted !== undefined) throw new Error(started.faulted);
        },
      };
    },
    async close() {
      await browser?.close();
    },
  };
}

const sameChoice = (a: BrowserChoice, b: BrowserChoice) =>
  a.locale === b.locale && a.timezoneId === b.timezoneId && a.userAgent === b.userAgent;

// Registers the file's hooks; the getters give the context and fake of the test that runs. A
// suite runs in Chromium alone unless it says `webkit: true`.
export function pageSuite(
  options: PageSuiteOptions<TestPage, TestContext> & { webkit: true },
): PageSuite<TestPage, TestContext>;
export function pageSuite(options?: PageSuiteOptions<Page, BrowserContext>): PageSuite<Page, BrowserContext>;
export function pageSuite(
  options: PageSuiteOptions<TestPage, TestContext> & { webkit?: boolean } = {},
): PageSuite<TestPage, TestContext> {
  const { alone = false, eachTest = true, setup, webkit = false, ...defaults } = options;
  if (engine() === "webkit" && !webkit)
    throw new Error("this file's page tests run in Chromium alone (its suite does not say webkit: true)");
  const base: ContextChoice = { locale: "en-US", timezoneId: "UTC", ...defaults };
  let built: Promise<string | undefined> = Promise.resolve(undefined);
  let browser: FileBrowser<TestPage, TestContext> | undefined;
  let current: { context: TestContext; native: FakeNative<TestPage, TestContext>; close(): Promise<void> } | undefined;
  const present = <T>(value: T | undefined, what: string): T => {
    if (value === undefined) throw new Error(`no ${what} is open`);
    return value;
  };

  const end = async () => {
    const ending = current;
    current = undefined;
    await ending?.close();
  };

  const fresh = async (choice: ContextChoice = {}): Promise<FakeNative<TestPage, TestContext>> => {
    await end();
    current = await present(browser, "browser").newContext({ ...base, ...choice });
    await setup?.(current.native, current.context);
    return current.native;
  };

  beforeAll(async () => {
    built = alone ? buildAlonePage() : Promise.resolve(undefined);
    // Chromium's own types are wider than the tests of a both-engine file see.
    browser =
      engine() === "webkit"
        ? webkitEngine(built)
        : (chromiumEngine(built) as unknown as FileBrowser<TestPage, TestContext>);
    await built;
  });
  afterAll(async () => {
    await browser?.close();
    const folder = await built.catch(() => undefined);
    if (folder) await rm(folder, { recursive: true, force: true });
  });
  if (eachTest) {
    beforeEach(async () => {
      await fresh();
    });
  }
  afterEach(end);

  return {
    get context() {
      return present(current, "context").context;
    },
    get native() {
      return present(current, "context").native;
    },
    fresh,
  };
}
