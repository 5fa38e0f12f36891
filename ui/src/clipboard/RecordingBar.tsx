import { useEffect, useRef, useState } from "react";
import { Icon } from "../components/Icon";
import { timeOfDay } from "../format/time";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { groupKey } from "./focus";
import { remaining } from "./format";
import type { ClipStatus } from "./records";

// The strip redraws itself this often while a timed pause runs, so its time left follows.
export const PAUSE_REDRAW_MS = 30_000;

const PAUSES: readonly { label: string; minutes?: number }[] = [
  { label: "rec.for15", minutes: 15 },
  { label: "rec.for60", minutes: 60 },
  { label: "rec.untilResume" },
];

// Whether copies are being saved, with the pause menu or the resume button. It never changes
// by itself: the command's "clipboard://changed" brings the new status.
export function RecordingBar({
  status,
  compact,
  onError,
}: {
  status: ClipStatus;
  compact?: boolean;
  onError: (text: string) => void;
}) {
  const { t, tn } = useLanguage();
  const [menuOpen, setMenuOpen] = useState(false);
  const [, redraw] = useState(0);
  const strip = useRef<HTMLDivElement>(null);
  const pauseButton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const until = status.paused ? status.pausedUntil : null;

  useEffect(() => {
    if (until === null) return;
    const timer = setInterval(() => redraw((n) => n + 1), PAUSE_REDRAW_MS);
    return () => clearInterval(timer);
  }, [until]);

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (e: MouseEvent) => {
      if (!strip.current?.contains(e.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [menuOpen]);

  useEffect(() => {
    if (menuOpen) menu.current?.querySelector<HTMLElement>(".menu-item")?.focus();
  }, [menuOpen]);

  const closeMenu = (refocus: boolean) => {
    setMenuOpen(false);
    if (refocus) pauseButton.current?.focus();
  };

  const setPaused = (paused: boolean, minutes?: number) => {
    api.clipSetPaused(paused, minutes).catch((failure) => onError(errorText(failure)));
  };

  if (status.paused) {
    let end: string;
    if (until === null) {
      end = t("rec.staysOff");
    } else {
      const left = remaining(until, Date.now());
      end = t("rec.resumesAt", {
        time: timeOfDay(until),
        left: tn(left.unit === "hours" ? "rec.hours" : "rec.minutes", left.n),
      });
    }
    return (
      <div className={compact ? "recording paused compact" : "recording paused"} ref={strip}>
        <Icon name="pause" className="recording-icon" />
        <div className="recording-text">
          <b>{t("rec.paused")}</b>
          {!compact && ` ${t("rec.pausedExplain")}`} {end}
        </div>
        <button type="button" className="btn primary" onClick={() => setPaused(false)}>
          {t("rec.resume")}
        </button>
      </div>
    );
  }
  if (compact) return null;
  return (
    <div className="recording on" ref={strip}>
      <span className="dot" />
      <div className="recording-text">
        <b>{t("rec.saving")}</b>
      </div>
      <div
        className="menu-anchor"
        onBlur={(e) => {
          if (menuOpen && !e.currentTarget.contains(e.relatedTarget as Node | null)) setMenuOpen(false);
        }}
      >
        <button
          type="button"
          className="btn"
          ref={pauseButton}
          title={t("rec.pauseTitle")}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
          onKeyDown={(e) => {
            if (e.key !== "ArrowDown" || menuOpen) return;
            e.preventDefault();
            setMenuOpen(true);
          }}
        >
          {t("rec.pause")}
          <Icon name="chevronDown" size={14} />
        </button>
        {menuOpen && (
          <div
            className="menu"
            role="menu"
            ref={menu}
            // A press on an item keeps the focus in the menu until the click chooses it.
            onMouseDown={(e) => e.preventDefault()}
            onKeyDown={(e) => groupKey(e, ".menu-item", () => closeMenu(true))}
          >
            <div className="menu-hint">{t("rec.menuHint")}</div>
            {PAUSES.map(({ label, minutes }) => (
              <button
                key={label}
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  closeMenu(true);
                  setPaused(true, minutes);
                }}
              >
                {t(label)}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
