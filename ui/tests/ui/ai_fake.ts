// The AI-usage monitor as the pages see it: an AiUsageView with the native keys, the five
// commands, and "ai://usage" to every window after each change, as the native side sends it.
import type { AiUsageView, ProviderUsage, RingChoice, UsageWindow } from "../../src/ai/records";
import type { FakeNative } from "./harness";
import type { TestPage } from "./test_page";

export function usageWindow(id: string, fields: Partial<UsageWindow> = {}): UsageWindow {
  return { id, label: id, usedPercent: null, resetsAt: null, detail: null, ...fields };
}

export function provider(id: string, fields: Partial<ProviderUsage> = {}): ProviderUsage {
  const names: Record<string, string> = { claude: "Claude", codex: "Codex", antigravity: "Gemini (Antigravity)" };
  return {
    provider: id,
    name: names[id] ?? id,
    plan: null,
    windows: [],
    source: "local",
    asOf: null,
    error: null,
    ...fields,
  };
}

export class FakeAiUsage {
  view: AiUsageView = {
    providers: [],
    updatedAt: null,
    headline: null,
    ringShows: null,
    ring: null,
    trayEnabled: true,
    claudeKeychain: null,
  };

  // The native side's wall clock; tests set it to the page's.
  now: () => number = () => Date.now();

  // Either engine's: the fake answers commands and opens no page.
  constructor(readonly native: FakeNative<TestPage, unknown>) {
    const c = native.commands;
    c.ai_usage_get = () => this.view;
    c.ai_usage_refresh = () => {
      this.view = { ...this.view, updatedAt: this.now() };
      this.changed();
      return this.view;
    };
    c.ai_set_tray = (args) => {
      this.view = { ...this.view, trayEnabled: Boolean(args.enabled) };
      this.changed();
      return null;
    };
    c.ai_set_ring = (args) => {
      this.view = { ...this.view, ring: (args.choice as RingChoice | null) ?? null };
      this.view.ringShows = this.tracked();
      this.changed();
      return null;
    };
    c.ai_set_claude_keychain = (args) => {
      this.view = { ...this.view, claudeKeychain: Boolean(args.on) };
      this.changed();
      return null;
    };
  }

  // The stored choice while its window has a percentage, else the fullest 5-hour window, the
  // later one on ties.
  tracked(): RingChoice | null {
    const percentOf = (choice: RingChoice) =>
      this.view.providers.find((p) => p.provider === choice.provider)?.windows.find((w) => w.id === choice.window)
        ?.usedPercent ?? null;
    if (this.view.ring && percentOf(this.view.ring) !== null) return this.view.ring;
    let best: { choice: RingChoice; percent: number } | null = null;
    for (const p of this.view.providers) {
      for (const w of p.windows) {
        if (w.id !== "five_hour" || w.usedPercent === null) continue;
        if (!best || w.usedPercent >= best.percent)
          best = { choice: { provider: p.provider, window: w.id }, percent: w.usedPercent };
      }
    }
    return best?.choice ?? null;
  }

  changed(): void {
    const view = this.view;
    setTimeout(() => void this.native.emitAll("ai://usage", view), 0);
  }
}
