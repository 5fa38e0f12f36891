import { useCallback, useEffect, useState } from "react";
import { RingGauge } from "../components/RingGauge";
import { systemClock, type Clock } from "../format/clock";
import { PLATFORM, type Platform } from "../format/platform";
import { dateTime } from "../format/time";
import { useLanguage, type Translate } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import { durationText, errorLine, isStale, ringChoiceOf, ringValue, timeText, trayKey, windowLabel } from "./format";
import type { AiUsageView, ProviderUsage, UsageWindow } from "./records";
import "./ai.css";

// Between refreshes the countdowns and the today-or-other-day time texts move on.
export const REDRAW_MS = 30_000;

const hasPercent = (w: UsageWindow): w is UsageWindow & { usedPercent: number } => typeof w.usedPercent === "number";

function GaugeCell({
  window: w,
  onBar,
  now,
  platform,
}: {
  window: UsageWindow;
  onBar: boolean;
  now: number;
  platform: Platform;
}) {
  const { t } = useLanguage();
  return (
    <div
      className={onBar ? "gauge-cell on-bar" : "gauge-cell"}
      title={onBar ? t(trayKey("ai.onTopBar", platform)) : undefined}
      data-window={w.id}
    >
      <RingGauge percent={w.usedPercent} size={80} stroke={8} />
      <div className="gauge-label">{windowLabel(w, t)}</div>
      {w.resetsAt !== null && (
        <>
          <div className="gauge-sub">{t("ai.resetsIn", { left: durationText(w.resetsAt - now, t) })}</div>
          <div className="gauge-sub muted">{timeText(w.resetsAt, now)}</div>
        </>
      )}
      {w.detail !== null && <div className="gauge-sub muted">{w.detail}</div>}
    </div>
  );
}

// What a window without a percentage shows at the line's end.
function lineValue(w: UsageWindow, provider: ProviderUsage, now: number, t: Translate): string {
  if (w.id === "quota_hit") return provider.asOf === null ? "–" : timeText(provider.asOf, now);
  if (w.id === "extra_off") return t("ai.off");
  return w.detail ?? "–";
}

function ProviderCard({
  provider: p,
  view,
  now,
  platform,
}: {
  provider: ProviderUsage;
  view: AiUsageView;
  now: number;
  platform: Platform;
}) {
  const { t } = useLanguage();
  const line = p.error === null ? null : errorLine(p.error, p.asOf, now, t);
  const gauged = p.windows.filter(hasPercent);
  const shows = view.trayEnabled ? view.ringShows : null;
  return (
    <section className="ai-card" data-provider={p.provider}>
      <header className="ai-card-head">
        <span className="ai-card-title">{p.name}</span>
        {p.plan !== null && <span className="badge plan">{p.plan}</span>}
        <span className="spacer" />
        {/* Live only when this fetch worked: figures kept from before show their time instead. */}
        {p.source === "live" && p.error === null ? (
          <span className="badge live" title={t("ai.live")}>
            <span className="live-dot" /> {t("ai.live")}
          </span>
        ) : (
          p.asOf !== null && (
            <span
              className="badge as-of"
              title={p.source === "live" ? dateTime(p.asOf) : t("ai.local", { time: dateTime(p.asOf) })}
            >
              {timeText(p.asOf, now)}
            </span>
          )
        )}
      </header>
      {line &&
        (line.known ? (
          <div className="muted small ai-error">{line.text}</div>
        ) : (
          <div className="banner error ai-error">{line.text}</div>
        ))}
      {gauged.length > 0 && (
        <div className="gauges">
          {gauged.map((w) => (
            <GaugeCell
              key={w.id}
              window={w}
              onBar={shows !== null && shows.provider === p.provider && shows.window === w.id}
              now={now}
              platform={platform}
            />
          ))}
        </div>
      )}
      {p.windows
        .filter((w) => !hasPercent(w))
        .map((w) => (
          <div key={w.id} className="ai-line" data-window={w.id}>
            <span>{windowLabel(w, t)}</span>
            <span className="muted">{lineValue(w, p, now, t)}</span>
          </div>
        ))}
    </section>
  );
}

function TrayRow({
  view,
  platform,
  act,
}: {
  view: AiUsageView;
  platform: Platform;
  // Sends a change; its failure shows in the tab's banner.
  act: (request: Promise<unknown>) => void;
}) {
  const { t } = useLanguage();
  return (
    <div className="ai-tray">
      <label className="switch">
        {/* The switch shows the view: it moves when "ai://usage" brings the new state. */}
        <input type="checkbox" checked={view.trayEnabled} onChange={(e) => act(api.aiSetTray(e.target.checked))} />
        <span>{t(trayKey("ai.tray", platform))}</span>
      </label>
      {view.trayEnabled && (
        <label className="ai-ring-pick">
          <span className="muted">{t("ai.ring")}:</span>
          <select value={ringValue(view.ring)} onChange={(e) => act(api.aiSetRing(ringChoiceOf(e.target.value)))}>
            <option value="">{t("ai.ringAuto")}</option>
            {view.providers.flatMap((p) =>
              p.windows.filter(hasPercent).map((w) => (
                <option key={`${p.provider}|${w.id}`} value={ringValue({ provider: p.provider, window: w.id })}>
                  {`${p.name} · ${windowLabel(w, t)} (${Math.round(w.usedPercent)}%)`}
                </option>
              )),
            )}
          </select>
        </label>
      )}
    </div>
  );
}

// The AI tab: one card per AI tool with its usage limits, and the tray ring's settings. The
// figures come from the native side, which refreshes them itself and announces "ai://usage".
export function AiTab({
  focusSignal,
  clock = systemClock,
  platform = PLATFORM,
}: Pick<TabViewProps, "focusSignal"> & { clock?: Clock; platform?: Platform }) {
  const { t } = useLanguage();
  const [view, setView] = useState<AiUsageView | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const native = useNativeQuery();

  const act = useCallback(
    (request: Promise<unknown>) => {
      native.whileMounted(request).catch((failure) => setError(errorText(failure)));
    },
    [native],
  );

  const refresh = useCallback(() => {
    setRefreshing(true);
    native.whileMounted(api.aiUsageRefresh()).then(
      (answer) => {
        setView(answer as AiUsageView);
        setError(null);
        setRefreshing(false);
      },
      (failure) => {
        setError(errorText(failure));
        setRefreshing(false);
      },
    );
  }, [native]);

  // A failed read is not reported: the tab keeps what it shows.
  const load = useCallback(
    (then?: (answer: AiUsageView) => void) =>
      native.latest(api.aiUsage()).then(
        (answer) => {
          setView(answer as AiUsageView);
          then?.(answer as AiUsageView);
        },
        () => {},
      ),
    [native],
  );

  useEffect(() => {
    void load((answer) => {
      if (isStale(answer.updatedAt, clock.now())) refresh();
    });
  }, [focusSignal, load, refresh, clock]);

  useEvent(Events.aiUsage, () => void load());

  useEffect(() => clock.every(REDRAW_MS, () => setTick((n) => n + 1)), [clock]);

  if (!view) return null;
  const now = clock.now();
  return (
    <div className="ai">
      <div className="toolbar">
        <span className="muted ai-intro">{t("ai.intro")}</span>
        <button type="button" className="btn ai-refresh" disabled={refreshing} onClick={refresh}>
          {t(refreshing ? "ai.refreshing" : "ai.refresh")}
        </button>
      </div>
      <TrayRow view={view} platform={platform} act={act} />
      {error !== null && <div className="banner error ai-banner">{error}</div>}
      {view.claudeKeychain === false && (
        <div className="banner info ai-keychain">
          <b>{t("ai.keychain.title")}</b>
          <br />
          <span className="small">{t("ai.keychain.body")}</span>
          <button type="button" className="btn primary" onClick={() => act(api.aiSetClaudeKeychain(true))}>
            {t("ai.keychain.allow")}
          </button>
        </div>
      )}
      {view.providers.length === 0 ? (
        <div className="empty">{t("ai.none")}</div>
      ) : (
        <div className="ai-cards">
          {view.providers.map((p) => (
            <ProviderCard key={p.provider} provider={p} view={view} now={now} platform={platform} />
          ))}
        </div>
      )}
      {view.claudeKeychain === true && (
        <button
          type="button"
          className="btn link small ai-keychain-stop"
          onClick={() => act(api.aiSetClaudeKeychain(false))}
        >
          {t("ai.keychain.stop")}
        </button>
      )}
    </div>
  );
}
