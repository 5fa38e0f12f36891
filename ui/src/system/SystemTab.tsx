import { useCallback, useEffect, useState } from "react";
import { RingGauge } from "../components/RingGauge";
import { systemClock, type Clock } from "../format/clock";
import { PLATFORM, type Platform } from "../format/platform";
import { trayKey } from "../ai/format";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import { errorText } from "../shell/errors";
import { Events, useEvent } from "../shell/events";
import { useNativeQuery } from "../shell/native_query";
import { metricFigures } from "./format";
import { METRICS, type Metric, type SysmonView } from "./records";
import "./system.css";

// The native sampler takes a new sample at most every 1.5 s, so every refresh shows a fresh one.
export const REFRESH_MS = 2000;

// The System tab: processor, memory and system drive as three gauges, and which of them the
// tray icon shows. It refreshes while it exists, also while the window is hidden.
// The main window hands every tab view the same props; this one reads none of them.
export function SystemTab({
  clock = systemClock,
  platform = PLATFORM,
}: Partial<TabViewProps> & { clock?: Clock; platform?: Platform }) {
  const language = useLanguage();
  const { t } = language;
  const [record, setRecord] = useState<SysmonView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const native = useNativeQuery();

  // The refreshes and the switches all answer the record: an answer never replaces that of a
  // request sent after it.
  const answered = useCallback(
    (request: Promise<unknown>) => {
      native.latest(request).then(
        (answer) => {
          setRecord(answer as SysmonView);
          setError(null);
        },
        (failure) => setError(errorText(failure)),
      );
    },
    [native],
  );

  const refresh = useCallback(() => answered(api.sysmonGet()), [answered]);

  useEffect(() => {
    refresh();
    return clock.every(REFRESH_MS, refresh);
  }, [clock, refresh]);

  useEvent(Events.sysmonSettings, refresh);

  if (!record) return <div className="system">{error !== null && <div className="banner error">{error}</div>}</div>;

  const choose = (metric: Metric, on: boolean) => answered(api.sysmonSetTray({ ...record.tray, [metric]: on }));
  return (
    <div className="system">
      <p className="muted sys-intro">{t("sys.intro")}</p>
      {error !== null && <div className="banner error">{error}</div>}
      <div className="gauges sys-gauges">
        {METRICS.map((metric) => {
          const { value, lines } = metricFigures(metric, record.load, language);
          const onBar = record.tray[metric] === true;
          return (
            <div
              key={metric}
              className={onBar ? "gauge-cell on-bar" : "gauge-cell"}
              title={onBar ? t(trayKey("ai.onTopBar", platform)) : undefined}
              data-metric={metric}
            >
              <RingGauge percent={value} size={96} stroke={9} />
              <div className="gauge-label">{t(`sys.${metric}`)}</div>
              {lines.map((line, i) => (
                <div key={i} className={i === 0 ? "gauge-sub" : "gauge-sub muted"}>
                  {/* Figures and the mount path keep their order right to left; a translated
                      line finds its own direction. */}
                  <bdi>{line}</bdi>
                </div>
              ))}
            </div>
          );
        })}
      </div>
      <div className="section-title sys-heading">{t(trayKey("sys.tray", platform))}</div>
      <div className="sys-tray">
        {METRICS.map((metric) => (
          <label key={metric} className="switch" data-metric={metric}>
            {/* The switch shows the record: it moves when the answer arrives. */}
            <input
              type="checkbox"
              checked={record.tray[metric] === true}
              onChange={(e) => choose(metric, e.target.checked)}
            />
            <span>{t(`sys.${metric}`)}</span>
          </label>
        ))}
      </div>
      {platform.isWindows && <p className="muted small sys-hint">{t("sys.trayHint.win")}</p>}
    </div>
  );
}
