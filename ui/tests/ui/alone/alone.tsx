// A page for screens that no window shows yet: the window's label names the screen, which is
// drawn alone with the real style sheet and the language start step.
import "../../../src/style.css";
import { StrictMode, useEffect, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { PasteSettings } from "../../../src/clipboard/PasteSettings";
import { startLanguage } from "../../../src/i18n/language";
import { windowLabel } from "../../../src/shell/bridge";

const SCREENS: Record<string, ComponentType> = {
  "paste-settings": PasteSettings,
};

function Rendered({ view: View }: { view: ComponentType }) {
  useEffect(() => {
    performance.mark("cv:root-rendered");
  }, []);
  return (
    <div className="content" data-mod="settings">
      <View />
    </div>
  );
}

async function start(): Promise<void> {
  const element = document.getElementById("root");
  const view = SCREENS[windowLabel()];
  if (!element || !view) return;
  await startLanguage();
  createRoot(element).render(
    <StrictMode>
      <Rendered view={view} />
    </StrictMode>,
  );
}

void start();
