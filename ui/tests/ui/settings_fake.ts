// The native side of the settings tab for the page tests: the records carry the keys of the
// native AppInfo, SyncStatus, SyncReport, SyncSetup, HotkeyCheck and UpdateInfo; status changes
// are sent as the events the native side sends, and tests replace single commands to fail or wait.
import type {
  AppInfo,
  HotkeyCheck,
  HotkeyRefusal,
  HotkeyStrategy,
  ShortcutSettings,
  SyncReport,
} from "../../src/settings/records";
import type { HotkeyConfig, SyncStatus, UpdateInfo, UpdateStatus } from "../../src/shell/records";
import { FakeNative, Rejection } from "./harness";
import type { Page as PlaywrightPage } from "playwright-core";
import type { TestPage as Page } from "./test_page";

// Where the fake's program is installed, as its hotkey commands name it.
export const PROGRAM = "/home/me/.local/bin/corvantis";
export const SYNC_CODE = "CV1-ABCDEF-GHJKLM-NPQRST-UVWXYZ-234567-ABCDEF-GHJKLM";
export const RECOVERY_KEY = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST";

export function syncReport(fields: Partial<SyncReport> = {}): SyncReport {
  return { pulled: 0, pushed: 0, conflicts: 0, compacted: false, picturesPulled: 0, picturesPushed: 0, ...fields };
}

export function syncStatus(state: string, fields: Partial<SyncStatus> = {}): SyncStatus {
  return {
    state,
    lastSyncAt: null,
    lastError: null,
    lastReport: null,
    account: null,
    notice: null,
    keyring: null,
    lastErrorKind: null,
    waitingFrom: [],
    ...fields,
  };
}

const TARGET_KEYS: Record<string, string> = {
  notes: "notes",
  "quick-note": "quickNote",
  clipboard: "clipboard",
  ports: "ports",
};
const ORDER = ["Super", "Ctrl", "Alt", "Shift"];
export const DEFAULT_HOTKEYS: HotkeyConfig = {
  notes: "Super+Alt+N",
  quickNote: "",
  clipboard: "Super+Alt+V",
  ports: "Super+Alt+P",
};

// The native side's reading of an accelerator: canonical order, the key upper-cased.
export function canonical(accel: string): string {
  const pieces = accel.split("+");
  const key = pieces[pieces.length - 1].toUpperCase();
  const modifiers = ORDER.filter((m) => pieces.slice(0, -1).includes(m));
  return [...modifiers, key].join("+");
}

export class FakeSettings {
  info: AppInfo = {
    version: "0.9.0",
    os: "linux",
    wayland: false,
    desktop: "",
    hotkeyStrategy: "Plugin",
    hotkeys: { ...DEFAULT_HOTKEYS },
    deviceId: "2f1c9a7e-5b4d-4e8a-9c3f-0d6b1a2e3f40",
    dataDir: "/home/me/.local/share/corvantis",
    tray: "shown",
  };
  autostart = false;
  sync: SyncStatus = syncStatus("disabled");
  hotkeys = { ...DEFAULT_HOTKEYS };
  strategy: HotkeyStrategy = "Plugin";
  bindIn: ShortcutSettings = "unknown";
  update: UpdateInfo = {
    currentVersion: "0.9.0",
    autoCheck: true,
    status: { state: "idle" },
    configured: true,
  };

  // Either engine's: the fake answers commands and opens no page.
  constructor(readonly native: FakeNative<Page, unknown>) {
    const c = native.commands;
    c.app_info = () => this.info;
    c.app_autostart_get = () => this.autostart;
    c.app_autostart_set = (args) => (this.autostart = Boolean(args.enabled));
    c.app_quit = () => null;
    c.clip_paste_info = () => ({
      method: "auto",
      effective: "auto",
      uinputAvailable: false,
      ruleInstalled: false,
      canEnable: false,
      setupCommand: null,
      native: true,
      needsPermission: false,
    });
    c.clipboard_write = () => null;

    c.sync_status = () => this.sync;
    c.sync_now = () => null;
    c.sync_code = () => SYNC_CODE;
    c.sync_enable = (args) => {
      if (Array.from(String(args.passphrase)).length < 8) {
        throw new Rejection({ code: "invalid", message: "passphrase must be at least 8 characters" });
      }
      this.setSync(syncStatus("idle"));
      return { syncCode: SYNC_CODE, recoveryKey: RECOVERY_KEY };
    };
    c.sync_join = () => {
      this.setSync(syncStatus("idle"));
      return null;
    };
    c.sync_unlock = () => {
      throw new Rejection({ code: "wrong_secret", message: "wrong passphrase or recovery key" });
    };
    c.sync_disconnect = () => {
      this.setSync(syncStatus("disabled"));
      return null;
    };

    c.hotkeys_get = () => ({
      config: this.hotkeys,
      strategy: this.strategy,
      commands:
        this.strategy === "Manual"
          ? ["notes", "quick-note", "clipboard", "ports"].map((target) => ({
              target,
              command: `${PROGRAM} toggle ${target}`,
            }))
          : [],
      bindIn: this.bindIn,
    });
    c.hotkeys_suspend = () => null;
    c.hotkeys_resume = () => null;
    c.hotkeys_check = (args) => this.check(args.target, args.accel);
    c.hotkeys_set = (args) => {
      this.hotkeys = { ...this.hotkeys, [TARGET_KEYS[args.target]]: args.accel };
      return this.hotkeys;
    };
    c.hotkeys_reset = () => (this.hotkeys = { ...DEFAULT_HOTKEYS });

    c.update_status = () => this.update;
    c.update_check = () => this.update;
    c.update_install = () => null;
    c.update_set_auto = (args) => {
      this.update = { ...this.update, autoCheck: Boolean(args.enabled) };
      return this.update;
    };
  }

  setSync(status: SyncStatus): void {
    this.sync = status;
    setTimeout(() => void this.native.emitAll("sync://status", status), 0);
  }

  setUpdate(status: UpdateStatus): void {
    this.update = { ...this.update, status };
    setTimeout(() => void this.native.emitAll("update://status", this.update), 0);
  }

  // The checks of the native side, with its texts.
  private check(target: string, accel: string): HotkeyCheck {
    const normalized = canonical(accel);
    const pieces = normalized.split("+");
    const modifiers = pieces.slice(0, -1);
    let error: string | null = null;
    let refusal: HotkeyRefusal | null = null;
    let usedBy: string | null = null;
    if (!modifiers.some((m) => m === "Ctrl" || m === "Alt" || m === "Super")) {
      error = `${normalized}: add Ctrl, Alt or Super so it does not steal normal typing`;
      refusal = "needs_modifier";
    } else {
      for (const [other, key] of Object.entries(TARGET_KEYS)) {
        if (other !== target && (this.hotkeys as Record<string, string>)[key] === normalized) {
          error = `${normalized} is already used for ${other}`;
          refusal = "in_use";
          usedBy = other;
        }
      }
    }
    const inputMethodWarning = modifiers.includes("Super") && !modifiers.includes("Ctrl") && !modifiers.includes("Alt");
    return { normalized, error, conflicts: [], inputMethodWarning, refusal, usedBy };
  }
}

// Page steps the settings tests share.

// Puts the page on Playwright's clock, stopped, so that only runFor moves it.
export async function pauseClock(page: PlaywrightPage): Promise<void> {
  const now = await page.evaluate(() => Date.now());
  await page.clock.install({ time: now });
  await page.clock.pauseAt(now + 1000);
}

export async function openSettings<P extends Page>(native: FakeNative<P, unknown>, page?: P): Promise<P> {
  const main = page ?? (await native.open("main"));
  await main.locator('.tab[data-tab="settings"]').click();
  await main.waitForSelector(".settings");
  return main;
}

export async function leaveAndReturn<P extends Page>(native: FakeNative<P, unknown>, page: P): Promise<void> {
  await page.locator('.tab[data-tab="notes"]').click();
  await page.waitForSelector(".settings", { state: "detached" });
  await openSettings(native, page);
}

export const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();
export const section = (page: Page, index: number) => page.locator(".settings > section").nth(index);
