// What a page test may ask of a page when it runs in both engines: the part of Playwright's Page
// that the WebKitGTK harness (webkit.ts) gives too, with Playwright's meaning. A file whose suite
// runs in WebKitGTK types its pages with these, so that a call the WebKitGTK side lacks is a
// compile error rather than a failure in one engine. Playwright's page and context are of these
// types (the harness's Chromium side hands them over as they are, which tsc checks).

export type ElementState = "attached" | "detached" | "visible" | "hidden";

export interface TestLocator {
  nth(index: number): TestLocator;
  first(): TestLocator;
  locator(selector: string, options?: { hasText?: string }): TestLocator;
  getByRole(role: "button" | "checkbox", options?: { name?: string }): TestLocator;
  // Waits until the element is visible, enabled, still and the one under its centre, then
  // clicks its centre with the mouse.
  click(): Promise<void>;
  focus(): Promise<void>;
  // Focuses the element, then presses the key as the page's keyboard does.
  press(key: string): Promise<void>;
  // A locator of each element found now, by its index.
  all(): Promise<TestLocator[]>;
  // Focuses the field, selects what it holds and replaces it as one typed insertion.
  fill(value: string): Promise<void>;
  textContent(): Promise<string | null>;
  allTextContents(): Promise<string[]>;
  innerText(): Promise<string>;
  allInnerTexts(): Promise<string[]>;
  innerHTML(): Promise<string>;
  inputValue(): Promise<string>;
  getAttribute(name: string): Promise<string | null>;
  count(): Promise<number>;
  isVisible(): Promise<boolean>;
  isDisabled(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  isChecked(): Promise<boolean>;
  // Clicks the box when it is not in that state yet, and fails when the click did not change it.
  check(): Promise<void>;
  uncheck(): Promise<void>;
  // Picks the option of that value (or label) and tells the page as a choice of the user's does.
  selectOption(value: string): Promise<string[]>;
  waitFor(options?: { state?: ElementState; timeout?: number }): Promise<void>;
  evaluateAll<R, Arg>(fn: (elements: (HTMLElement | SVGElement)[], arg: Arg) => R | Promise<R>, arg: Arg): Promise<R>;
  evaluateAll<R>(fn: (elements: (HTMLElement | SVGElement)[]) => R | Promise<R>): Promise<R>;
}

export interface TestPage {
  locator(selector: string, options?: { hasText?: string }): TestLocator;
  getByRole(role: "button" | "checkbox", options?: { name?: string }): TestLocator;
  // The innermost elements whose text holds this (exact: is this), spaces evened out.
  getByText(text: string, options?: { exact?: boolean }): TestLocator;
  evaluate<R, Arg>(fn: (arg: Arg) => R | Promise<R>, arg: Arg): Promise<R>;
  evaluate<R>(fn: () => R | Promise<R>): Promise<R>;
  waitForFunction<R, Arg>(fn: (arg: Arg) => R | Promise<R>, arg: Arg, options?: { timeout?: number }): Promise<unknown>;
  waitForFunction<R>(fn: () => R | Promise<R>): Promise<unknown>;
  waitForSelector(selector: string, options?: { state?: ElementState; timeout?: number }): Promise<unknown>;
  focus(selector: string): Promise<void>;
  addScriptTag(options: { content: string }): Promise<unknown>;
  reload(): Promise<unknown>;
  isClosed(): boolean;
  keyboard: {
    // Playwright's key names, modifiers joined with "+": "Enter", "Control+Shift+Enter", "a".
    press(key: string): Promise<void>;
    type(text: string): Promise<void>;
    down(key: string): Promise<void>;
    up(key: string): Promise<void>;
  };
  mouse: { click(x: number, y: number): Promise<void> };
}

export interface TestRequest {
  url(): string;
}

// A request held by a route: answered with a body, or failed as a network error.
export interface TestRoute {
  request(): TestRequest;
  fulfill(options: { body: string | Buffer; contentType?: string }): Promise<void>;
  abort(): Promise<void>;
}

// A test's browser context: the requests its pages make, and routes that answer some of them
// (a glob with * and **, or a pattern), the last one added tried first.
export interface TestContext {
  on(event: "request", listener: (request: TestRequest) => void): unknown;
  route(url: string | RegExp, handler: (route: TestRoute) => unknown): Promise<unknown>;
}
