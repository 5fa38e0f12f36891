import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useLanguage } from "../i18n/language";
import { hideWindow } from "../shell/bridge";
import { api } from "../shell/commands";
import { Events, useEvent } from "../shell/events";
import { useWindowShown } from "../shell/window";
import { SyncFooter } from "./SyncFooter";
import { useUpdateInfo } from "./subscriptions";
import { leaveTabBar, tabAfterKey } from "./tab_keys";
import { isTabId, TAB_IDS, TAB_VIEWS, type TabId } from "./tabs";
import { RecoveredBanner } from "./RecoveredBanner";
import { UpdateBanner } from "./UpdateBanner";
import { Welcome } from "./Welcome";
import { WhatsNewBanner } from "./WhatsNewBanner";

// The tab's id for its button and its panel, so each names the other.
const tabButtonId = (id: TabId) => `tab-${id}`;
const tabPanelId = (id: TabId) => `tabpanel-${id}`;

// One stop in the Tab order (the active tab); the arrows, Home and End move between the tabs
// and select the one they reach.
function TabBar({ active, onSelect }: { active: TabId; onSelect: (tab: TabId) => void }) {
  const { t } = useLanguage();
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = TAB_IDS.indexOf(active);
    const rtl = getComputedStyle(event.currentTarget).direction === "rtl";
    const to = tabAfterKey(event.key, from, TAB_IDS.length, rtl);
    if (to === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    onSelect(TAB_IDS[to]);
    document.getElementById(tabButtonId(TAB_IDS[to]))?.focus();
  };
  return (
    <nav className="tabs">
      <div className="segmented" role="tablist" onKeyDown={onKeyDown}>
        {TAB_IDS.map((id) => (
          <button
            key={id}
            id={tabButtonId(id)}
            type="button"
            role="tab"
            data-mod={id}
            data-tab={id}
            aria-selected={id === active}
            aria-controls={id === active ? tabPanelId(id) : undefined}
            tabIndex={id === active ? 0 : -1}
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
  const { t } = useLanguage();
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
      <header className="frame-head">
        <h1 className="visually-hidden">{t(`tab.${active}`)}</h1>
        <TabBar active={active} onSelect={selectTab} />
        <RecoveredBanner />
        <UpdateBanner info={update} />
        <WhatsNewBanner />
      </header>
      <main className="content">
        {mounted.map((id) => {
          const View = TAB_VIEWS[id];
          if (!View) return null;
          return (
            <div
              key={id}
              id={tabPanelId(id)}
              className="tab-view"
              role="tabpanel"
              aria-labelledby={tabButtonId(id)}
              hidden={id !== active}
            >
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
    leaveTabBar();
    if (isTabId(shown.tab)) setActive(shown.tab);
    setFocusSignal(shown.shownAtMs);
  });

  useEvent(Events.windowToggleTab, (payload) => {
    if (payload === activeRef.current) {
      hideWindow().catch((err) => console.error(err));
    } else if (isTabId(payload)) {
      leaveTabBar();
      setActive(payload);
      setFocusSignal(Date.now());
    }
  });

  const selectTab = useCallback((tab: TabId) => setActive(tab), []);

  // Until onboarding answers, the welcome's empty frame: a first start would otherwise flash
  // the tabs before the welcome replaced them.
  if (onboarded === undefined) return <main className="welcome" aria-busy="true" />;
  if (onboarded === false) return <Welcome onDone={() => setOnboarded(true)} />;
  return <Frame active={active} focusSignal={focusSignal} selectTab={selectTab} />;
}
