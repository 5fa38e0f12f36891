// The page's entry module. Each of the three windows loads this page; the window's label,
// which the shell's page script hands over, chooses what the page shows.
import "./style.css";

interface ShellApi {
  readonly label: string;
}

declare global {
  interface Window {
    readonly __CV__?: ShellApi;
  }
}

const root = document.getElementById("root");
if (root) {
  root.dataset.window = window.__CV__?.label ?? "";
  root.textContent = "Corvantis";
}
