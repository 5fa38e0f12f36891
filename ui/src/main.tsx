// The page's entry module. Each of the three windows loads this page; the window's label,
// which the shell's page script hands over, chooses what the page shows.
import "./style.css";
import { StrictMode, useEffect, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { startLanguage } from "./i18n/language";
import { rootViewFor } from "./root";
import { windowLabel } from "./shell/bridge";
import { refocusOnActivation } from "./shell/window";

// Marks the moment the root view is first on screen, for the start-up benchmark.
export const RENDERED_MARK = "cv:root-rendered";

function Rendered({ view: View }: { view: ComponentType }) {
  useEffect(() => {
    if (performance.getEntriesByName(RENDERED_MARK).length === 0) performance.mark(RENDERED_MARK);
  }, []);
  return <View />;
}

async function start(): Promise<void> {
  const element = document.getElementById("root");
  if (!element) return;
  const label = windowLabel();
  element.dataset.window = label;
  refocusOnActivation();
  const view = rootViewFor(label);
  // The first screen is already in the user's language.
  await startLanguage();
  createRoot(element).render(
    <StrictMode>
      <Rendered view={view} />
    </StrictMode>,
  );
}

void start();
