import { useLanguage } from "../i18n/language";
import type { AppInfo } from "./records";

// What a desktop without a tray leaves out of reach, what to switch on there, and what reaches
// every window meanwhile; nothing where the tray shows.
export function TrayNotice({ tray, className }: { tray: AppInfo["tray"]; className?: string }) {
  const { t } = useLanguage();
  if (tray === "shown") return null;
  return (
    <span className={className}>
      {t("tray.missing")} {tray === "gnome_extension_off" && <>{t("tray.missingGnome")} </>}
      {t("tray.meanwhile")}
    </span>
  );
}
