import { useWindowShown } from "../shell/window";

// The clipboard popup's frame; its history list comes with the clipboard screens.
export function ClipPopup() {
  useWindowShown(() => {});
  return <div className="popup clip" data-mod="clipboard" data-view="clip-popup" />;
}
