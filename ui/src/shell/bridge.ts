// What the shell's page script offers the page as window.__CV__, and the few window
// operations the pages use. Nothing else reaches the native side.

export type Unlisten = () => void;

export interface ShellEvent {
  readonly event: string;
  readonly payload: unknown;
}

export interface ShellApi {
  readonly label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  // The shell registers the listener asynchronously; ours answers the stop function at once,
  // others answer it once registered.
  listen(name: string, callback: (event: ShellEvent) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    readonly __CV__?: ShellApi;
  }
}

// A page opened outside the shell (a plain browser) has no bridge: every command fails with a
// text and no event comes, so the page still renders.
const detached: ShellApi = {
  label: "",
  invoke: (cmd) => Promise.reject(`${cmd}: not running inside Corvantis`),
  listen: () => () => {},
};

export function shell(): ShellApi {
  return window.__CV__ ?? detached;
}

export function windowLabel(): string {
  return shell().label;
}

export function hideWindow(): Promise<unknown> {
  return shell().invoke("plugin:window|hide");
}

export function isWindowVisible(): Promise<unknown> {
  return shell().invoke("plugin:window|is_visible");
}
