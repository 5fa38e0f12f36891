import { useCallback, useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { hideWindow } from "../shell/bridge";
import { api } from "../shell/commands";
import { useEvent } from "../shell/events";
import { useWindowShown } from "../shell/window";
import { SyncFooter } from "./SyncFooter";
import { useUpdateInfo } from "./subscriptions";
import { isTabId, TAB_IDS, TAB_VIEWS, type TabId } from "./tabs";
import { UpdateBanner } from "./UpdateBanner";
import { Welcome } from "./Welcome";
import { WhatsNewBanner } from "./WhatsNewBanner";

function TabBar({ active, onSelect }: { active: TabId; onSelect: (tab: TabId) => void }) {
  const { t } = useLanguage();
  return (
    <nav className="tabs">
      <div className="segmented" role="tablist">
        {TAB_IDS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-mod={id}
            data-tab={id}
            aria-selected={id === active}
            className={id === active ? "tab active" : "tab"}
            onClick={() => onSelect(id)}
          >
            <span className="tab-dot" />
            {t(`tab.${id}`)}
          </button>
        ))}
      </div>
    </nav>
  );
}

function Frame({
  active,
  focusSignal,
  selectTab,
}: {
  active: TabId;
  focusSignal: number;
  selectTab: (tab: TabId) => void;
}) {
  const update = useUpdateInfo();
  // Tabs whose views hold unsaved work stay mounted, hidden, while another tab is in front.
  const [held, setHeld] = useState<ReadonlySet<TabId>>(new Set());
  const holders = useRef(new Map<TabId, (hold: boolean) => void>());
  const holderFor = (tab: TabId) => {
    let holder = holders.current.get(tab);
    if (!holder) {
      holder = (hold: boolean) =>
        setHeld((before) => {
          if (before.has(tab) === hold) return before;
          const next = new Set(before);
          if (hold) next.add(tab);
          else next.delete(tab);
          return next;
        });
      holders.current.set(tab, holder);
    }
    return holder;
  };
  const mounted = TAB_IDS.filter((id) => id === active || held.has(id));

  return (
    <div className="main" data-mod={active}>
      <TabBar active={active} onSelect={selectTab} />
      <UpdateBanner info={update} />
      <WhatsNewBanner />
      <main className="content">
        {mounted.map((id) => {
          const View = TAB_VIEWS[id];
          if (!View) return null;
          return (
            <div key={id} className="tab-view" hidden={id !== active}>
              <View focusSignal={focusSignal} holdMounted={holderFor(id)} selectTab={selectTab} />
            </div>
          );
        })}
      </main>
      <SyncFooter onOpenSettings={() => selectTab("settings")} />
    </div>
  );
}

// The main window: the welcome screen on first use, then the tabs.
export function MainWindow() {
  const [onboarded, setOnboarded] = useState<boolean | undefined>(undefined);
  const [active, setActive] = useState<TabId>("notes");
  const [focusSignal, setFocusSignal] = useState(0);
  const activeRef = useRef(active);
  activeRef.current = active;

  useEffect(() => {
    let gone = false;
    api.onboarding().then(
      (info) => {
        if (!gone) setOnboarded(info?.done !== false);
      },
      // Without an answer the frame shows.
      () => {
        if (!gone) setOnboarded(true);
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  useWindowShown((shown) => {
    if (isTabId(shown.tab)) setActive(shown.tab);
    setFocusSignal(shown.shownAtMs);
  });

  useEvent("window://toggle-tab", (payload) => {
    if (payload === activeRef.current) {
      hideWindow().catch((err) => console.error(err));
    } else if (isTabId(payload)) {
      setActive(payload);
      setFocusSignal(Date.now());
    }
  });

  const selectTab = useCallback((tab: TabId) => setActive(tab), []);

  if (onboarded === false) return <Welcome onDone={() => setOnboarded(true)} />;
  return <Frame active={active} focusSignal={focusSignal} selectTab={selectTab} />;
}
