import { useEffect, useState } from "react";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import type { DatabaseRecovered } from "../../generated/contract";

// Once after a start that found the database damaged: where the damaged file was put, that the
// program started with a new one, and what came back from it (all of it but the clipboard history
// when only that was damaged). It stays until it is closed.
export function RecoveredBanner() {
  const { t } = useLanguage();
  const [told, setTold] = useState<DatabaseRecovered | null>(null);
  useEffect(() => {
    let gone = false;
    api.databaseRecovered().then(
      (answer) => {
        if (!gone && answer) setTold(answer);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);
  if (!told) return null;
  return (
    <div className="banner warn recovered-banner" role="alert">
      <span>
        {told.clipboardOnly
          ? t("app.clipboardRecovered", { file: told.file, clips: told.clips })
          : t("app.databaseRecovered", { file: told.file, notes: told.notes, clips: told.clips })}
      </span>
      <button type="button" className="btn" onClick={() => setTold(null)}>
        {t("app.databaseRecoveredClose")}
      </button>
    </div>
  );
}
