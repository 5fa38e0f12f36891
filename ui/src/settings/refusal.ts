// The text of a refused combination in the page's language, from the native side's reason
// word; a word this page does not know shows the native side's own text.
import type { Translate } from "../i18n/language";
import type { HotkeyCheck } from "./records";

// The row label of each target word the native side names.
const TARGET_LABELS: Record<string, string> = {
  notes: "hk.notes",
  "quick-note": "hk.quickNote",
  clipboard: "hk.clipboard",
  ports: "hk.ports",
};

export function refusalText(check: HotkeyCheck, t: Translate): string | null {
  const accel = check.normalized;
  switch (check.refusal) {
    case "needs_modifier":
      return t("hk.refusal.needsModifier", { accel });
    case "unreadable":
      return t("hk.refusal.unreadable", { accel });
    case "in_use": {
      const label = check.usedBy !== null ? TARGET_LABELS[check.usedBy] : undefined;
      if (label) return t("hk.refusal.inUse", { accel, target: t(label) });
      break;
    }
  }
  return check.error ?? null;
}
