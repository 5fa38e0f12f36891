// The hooks every page-test file shares: one Chromium for the file, and for each test a fresh
// browser context serving the build, with its fake native side. Apart from the harness because
// it needs Vitest's hooks, which the benchmarks (run outside Vitest) cannot import.
import { rm } from "node:fs/promises";
import type { Browser, BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { buildAlonePage, FakeNative, launchChromium, serveBuild } from "./harness";

// What a browser context of the page tests is: American English on UTC unless a suite names
// otherwise; null leaves the language or time zone to Chromium.
export interface ContextChoice {
  locale?: string | null;
  timezoneId?: string | null;
  userAgent?: string;
}

export interface PageSuiteOptions extends ContextChoice {
  // Serves the page of screens drawn alone (tests/ui/alone), built once for the file.
  alone?: boolean;
  // Whether a context opens before each test; without one each test calls fresh itself.
  eachTest?: boolean;
  // Runs on every new context before the test uses it: the file's fakes, listeners and routes.
  setup?: (native: FakeNative, context: BrowserContext) => void | Promise<void>;
}

// The browser, context and fake native side of the test that runs now.
export interface PageSuite {
  readonly browser: Browser;
  readonly context: BrowserContext;
  readonly native: FakeNative;
  // Closes the test's context and opens another, with these choices over the suite's.
  fresh(choice?: ContextChoice): Promise<FakeNative>;
}

// Registers the file's hooks; the getters give the browser, context and fake of the test that runs.
export function pageSuite(options: PageSuiteOptions = {}): PageSuite {
  const { alone = false, eachTest = true, setup, ...defaults } = options;
  const base: ContextChoice = { locale: "en-US", timezoneId: "UTC", ...defaults };
  let browser: Browser | undefined;
  let folder: string | undefined;
  let context: BrowserContext | undefined;
  let native: FakeNative | undefined;
  const present = <T>(value: T | undefined, what: string): T => {
    if (value === undefined) throw new Error(`no ${what} is open`);
    return value;
  };

  const fresh = async (choice: ContextChoice = {}): Promise<FakeNative> => {
    await context?.close();
    const { locale, timezoneId, userAgent } = { ...base, ...choice };
    context = await present(browser, "browser").newContext({
      ...(locale != null && { locale }),
      ...(timezoneId != null && { timezoneId }),
      ...(userAgent !== undefined && { userAgent }),
    });
    await serveBuild(context, folder);
    native = new FakeNative(context);
    await setup?.(native, context);
    return native;
  };

  beforeAll(async () => {
    [browser, folder] = await Promise.all([launchChromium(), alone ? buildAlonePage() : undefined]);
  });
  afterAll(async () => {
    await browser?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });
  if (eachTest) {
    beforeEach(async () => {
      await fresh();
    });
  }
  afterEach(async () => {
    await context?.close();
    context = undefined;
    native = undefined;
  });

  return {
    get browser() {
      return present(browser, "browser");
    },
    get context() {
      return present(context, "context");
    },
    get native() {
      return present(native, "context");
    },
    fresh,
  };
}
