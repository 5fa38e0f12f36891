import { useEffect, useState } from "react";
import { Icon } from "../components/Icon";
import englishChangelog from "../i18n/changelogs/en";
import vietnameseChangelog from "../i18n/changelogs/vi";
import { useLanguage } from "../i18n/language";
import { api } from "../shell/commands";
import { sectionFor } from "./changelog";
import { ReleaseNotes } from "./ReleaseNotes";
import { readSeen, writeSeen } from "./seen";
import { WhatsNewToggle } from "./UpdateBanner";

function changelogOf(lang: string, loaded: string | undefined): string | undefined {
  if (lang === "vi") return vietnameseChangelog;
  if (lang === "en") return englishChangelog;
  return loaded;
}

// After an update, once: the release notes of the version now running.
export function WhatsNewBanner() {
  const { t, lang, changelogText } = useLanguage();
  const [version, setVersion] = useState<string | null>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let gone = false;
    Promise.all([api.updateStatus(), api.onboarding()]).then(
      ([info, onboarding]) => {
        if (gone || typeof info?.currentVersion !== "string") return;
        if (!onboarding?.done) {
          writeSeen(info.currentVersion);
          return;
        }
        if (readSeen() !== info.currentVersion) setVersion(info.currentVersion);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  if (!version) return null;
  const section = sectionFor(version, changelogOf(lang, changelogText), englishChangelog);
  if (!section) return null;
  const close = () => {
    writeSeen(version);
    setVersion(null);
  };
  return (
    <div className="whatsnew-banner">
      <div className="update-row">
        <Icon name="check" size={15} className="update-icon" />
        <span className="update-text">{t("update.updated", { version })}</span>
        <WhatsNewToggle open={open} onToggle={() => setOpen(!open)} />
        <button type="button" className="icon" title={t("common.close")} aria-label={t("common.close")} onClick={close}>
          <Icon name="xmark" size={14} />
        </button>
      </div>
      {open && <ReleaseNotes text={section} />}
    </div>
  );
}
