import { useCallback, useEffect, useRef, type RefObject } from "react";
import { hideWindow, windowLabel } from "./bridge";
import { api } from "./commands";
import { Events, subscribe } from "./events";
import type { WindowShown } from "./records";

function isWindowShown(value: unknown): value is WindowShown {
  return typeof value === "object" && value !== null;
}

function msOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// A window brought forward (its hotkey, the tray, a click) gets the desktop's focus on the web
// view itself, and a screen reader hears that bare container as the window's focus. Once the
// shell says the window is active, the page's focused element is focused again, which tells the
// screen reader where the keyboard really is. Menus and questions that close when the focus
// leaves them closed already when the window lost it.
export function refocusOnActivation(): void {
  subscribe(Events.windowActive, () => {
    const element = document.activeElement;
    if (!(element instanceof HTMLElement) || element === document.body || !document.hasFocus()) return;
    element.blur();
    element.focus({ preventScroll: true });
  });
}

// What a view does each time the native side shows its window: its reset action at once,
// the focus to its input on the next frame, and the focus report 50 ms later so the native
// side can tell whether the window really got the keyboard.
export function useWindowShown(reset: (shown: WindowShown) => void, focusTarget?: RefObject<HTMLElement | null>): void {
  const current = useRef({ reset, focusTarget });
  current.current = { reset, focusTarget };
  useEffect(() => {
    const frames = new Set<number>();
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const stop = subscribe(Events.windowShown, (payload) => {
      if (!isWindowShown(payload)) return;
      const shown: WindowShown = {
        sentAtMs: msOf(payload.sentAtMs),
        shownAtMs: msOf(payload.shownAtMs),
        tab: typeof payload.tab === "string" ? payload.tab : null,
      };
      current.current.reset(shown);
      const frame = requestAnimationFrame(() => {
        frames.delete(frame);
        current.current.focusTarget?.current?.focus();
      });
      frames.add(frame);
      const timer = setTimeout(() => {
        timers.delete(timer);
        const target = current.current.focusTarget?.current ?? null;
        api
          .focusReport({
            label: windowLabel(),
            documentFocused: document.hasFocus(),
            inputFocused: target !== null && document.activeElement === target,
            sentAtMs: shown.sentAtMs,
            shownAtMs: shown.shownAtMs,
          })
          .catch(() => {});
      }, 50);
      timers.add(timer);
    });
    return () => {
      stop();
      frames.forEach(cancelAnimationFrame);
      timers.forEach(clearTimeout);
    };
  }, []);
}

// Work for a change that a hidden view would not show: done at once while the view is shown,
// otherwise once, as the view is next shown, however many changes came meanwhile. Answers the
// function that asks for it.
export function useWorkWhenShown(work: () => void): () => void {
  const current = useRef(work);
  current.current = work;
  const pending = useRef(false);
  useEffect(() => {
    const shown = () => {
      if (document.visibilityState !== "visible" || !pending.current) return;
      pending.current = false;
      current.current();
    };
    document.addEventListener("visibilitychange", shown);
    return () => document.removeEventListener("visibilitychange", shown);
  }, []);
  return useCallback(() => {
    if (document.visibilityState === "visible") current.current();
    else pending.current = true;
  }, []);
}

// While the view is shown, Escape anywhere in the page hides the page's own window. A
// handler that took the key press first (a dialog) keeps it. The window hides when the key
// comes up, not when it goes down: a window hidden with the key still held never hears its
// release, and the web view then drops the first key of the window's next showing.
export function useEscapeHides(): void {
  useEffect(() => {
    let pressed = false;
    const onDown = (e: KeyboardEvent) => {
      if (e.key === "Escape") pressed = !e.defaultPrevented;
    };
    const onUp = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !pressed) return;
      pressed = false;
      hideWindow().catch((err) => console.error(err));
    };
    window.addEventListener("keydown", onDown);
    window.addEventListener("keyup", onUp);
    return () => {
      window.removeEventListener("keydown", onDown);
      window.removeEventListener("keyup", onUp);
    };
  }, []);
}
