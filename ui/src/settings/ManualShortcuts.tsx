import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import type { HotkeyCommand, ShortcutSettings } from "./records";
import "./settings.css";

// The catalogue key of each target's name.
const NAMES: Record<string, string> = {
  notes: "hk.notes",
  "quick-note": "hk.quickNote",
  clipboard: "hk.clipboard",
  ports: "hk.ports",
};

// Where the program binds no keys itself: the command each target's shortcut runs, to copy into
// the desktop's own shortcut settings, and where those are when the desktop is known.
export function ManualShortcuts({ commands, bindIn }: { commands: HotkeyCommand[]; bindIn: ShortcutSettings }) {
  const { t } = useLanguage();
  return (
    <div className="manual-shortcuts">
      <p className="muted small">
        {t("hk.manual")}
        {bindIn === "kde" && <> {t("hk.manualKde")}</>}
      </p>
      <table className="hotkey-table manual-commands">
        <tbody>
          {commands.map((row) => (
            <tr key={row.target} data-target={row.target}>
              <td className="hk-label">{t(NAMES[row.target] ?? row.target)}</td>
              <td className="hk-value">
                <code>{row.command}</code>
              </td>
              <td className="hk-actions">
                <button
                  type="button"
                  className="btn"
                  aria-label={`${t("paste.copyCommand")}: ${t(NAMES[row.target] ?? row.target)}`}
                  onClick={() => api.clipboardWrite(row.command).catch(() => {})}
                >
                  {t("paste.copyCommand")}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
