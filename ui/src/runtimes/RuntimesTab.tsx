import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import type { TabViewProps } from "../main/tabs";
import { api } from "../shell/commands";
import type { Runtime } from "./records";
import { RuntimeCard, type Panel } from "./RuntimeCard";
import { AutoApplyBlock } from "./ShellPanels";
import { useRuntimes } from "./useRuntimes";
import type { CardActions } from "./VersionRow";
import "./runtimes.css";

// The versions tab: one card per language with what new terminals run, the installed versions
// and their changes; the changes themselves run natively as one job at a time.
export function RuntimesTab({ focusSignal }: Pick<TabViewProps, "focusSignal">) {
  const { t } = useLanguage();
  const { runtimes, scanning, job, dismissJob, error, autoApply, updates, scan, fetchAutoApply, act } =
    useRuntimes(focusSignal);
  const [adding, setAdding] = useState<string | null>(null);
  const [panels, setPanels] = useState<ReadonlyMap<string, Panel>>(new Map());
  // Whether the card opened from a chip had a manager at the last scan.
  const addingHadManager = useRef<boolean | null>(null);

  // A card opened from a chip whose language gains a manager (mise was installed) moves on to
  // the install picker, unless another panel is open.
  useEffect(() => {
    if (adding === null || runtimes === null) return;
    const runtime = runtimes.find((r) => r.id === adding);
    if (!runtime) return;
    const hasManager = runtime.manager !== null;
    if (addingHadManager.current === false && hasManager) {
      setPanels((before) => {
        const open = before.get(adding);
        if (open !== undefined && open !== "mise") return before;
        return new Map(before).set(adding, "install");
      });
    }
    addingHadManager.current = hasManager;
  }, [adding, runtimes]);

  const setPanel = (lang: string, panel: Panel | null) =>
    setPanels((before) => {
      const next = new Map(before);
      if (panel === null) next.delete(lang);
      else next.set(lang, panel);
      return next;
    });

  const on: CardActions = {
    run: (lang, action, version) => act(api.runtimesRun(lang, action, version)),
    upgrade: (change) => act(api.runtimesUpgrade(change.lang, change.from, change.to)),
  };

  const startAdding = (runtime: Runtime) => {
    addingHadManager.current = runtime.manager !== null;
    setAdding(runtime.id);
    setPanel(runtime.id, runtime.manager !== null ? "install" : "mise");
  };

  const banner = error !== null && <div className="banner error">{error}</div>;

  // Before the first answer only the scanning text, and the failure that keeps it there.
  if (runtimes === null) {
    return (
      <div className="rt">
        <div className="empty">{t("rt.scanning")}</div>
        {banner}
      </div>
    );
  }

  const busy = job?.running === true;
  const shown = runtimes.filter((r) => !r.addable || r.id === adding);

  return (
    <div className="rt">
      <div className="rt-head">
        {autoApply ? <AutoApplyBlock record={autoApply} onChanged={fetchAutoApply} /> : <span className="spacer" />}
        <button type="button" className="btn rt-rescan" disabled={scanning} onClick={() => void scan(true)}>
          {t(scanning ? "rt.scanning" : "rt.rescan")}
        </button>
      </div>
      {banner}
      {shown.length === 0 ? (
        <div className="empty">{t("rt.none")}</div>
      ) : (
        <div className="rt-cards">
          {shown.map((runtime) => (
            <RuntimeCard
              key={runtime.id}
              runtime={runtime}
              job={job}
              busy={busy}
              autoApply={autoApply?.on === true}
              isAdding={runtime.id === adding}
              panel={panels.get(runtime.id) ?? null}
              setPanel={(panel) => setPanel(runtime.id, panel)}
              updates={updates}
              on={on}
              onCloseAdding={() => setAdding(null)}
              onDismissJob={dismissJob}
              onSaved={() => void scan(false)}
            />
          ))}
        </div>
      )}
      <AddChips chips={runtimes.filter((r) => r.addable && r.id !== adding)} onAdd={startAdding} />
      <div className="muted small rt-footnote">{t("rt.footnote")}</div>
    </div>
  );
}

// The languages the tab can add a card for, as chips.
function AddChips({ chips, onAdd }: { chips: readonly Runtime[]; onAdd: (runtime: Runtime) => void }) {
  const { t } = useLanguage();
  if (chips.length === 0) return null;
  return (
    <div className="rt-add">
      <h3>{t("rt.add.title")}</h3>
      <div className="row tight">
        {chips.map((runtime) => (
          <button key={runtime.id} type="button" className="chip" data-lang={runtime.id} onClick={() => onAdd(runtime)}>
            + {runtime.name}
          </button>
        ))}
      </div>
      <div className="muted small">{t("rt.add.hint")}</div>
    </div>
  );
}
