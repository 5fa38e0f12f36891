import { Fragment } from "react";
import { Icon } from "../components/Icon";
import { PLATFORM } from "../format/platform";
import { useLanguage, type Translate, type TranslateCount } from "../i18n/language";
import { fileIconFor, oneLine, pathsOf, safeThumb, sizeText, splitPath } from "./format";
import type { ClipEntry } from "./records";

// The text the full form shows, in reading order: the name a screen reader gives a tab row,
// which must not depend on the row being laid out (WebKit reads nothing of rows out of sight).
export function previewText(entry: ClipEntry, t: Translate, tn: TranslateCount, locale: string): string {
  if (entry.kind === "image") {
    return `${t("clip.image", { w: entry.width ?? "?", h: entry.height ?? "?" })} · ${sizeText(entry.byteSize, locale)}`;
  }
  if (entry.kind === "files") {
    const paths = pathsOf(entry);
    const shown = paths.slice(0, 4).map((path) => {
      const { name, folder } = splitPath(path, PLATFORM.isWindows);
      return `${name} ${folder}`;
    });
    const left = paths.length - shown.length;
    return [...shown, ...(left > 0 ? [tn("clip.moreFiles", left)] : [])].join(" ");
  }
  return entry.chars > Array.from(entry.preview).length ? `${entry.preview}…` : entry.preview;
}

// The text the compact form shows, in reading order: the name a screen reader gives a popup row.
export function compactText(entry: ClipEntry, t: Translate, tn: TranslateCount, locale: string): string {
  if (entry.kind === "image") return previewText(entry, t, tn, locale);
  if (entry.kind === "files") {
    const paths = pathsOf(entry);
    const shown = paths.slice(0, 1).map((path) => splitPath(path, PLATFORM.isWindows).name);
    const left = paths.length - shown.length;
    return [...shown, ...(left > 0 ? [tn("clip.moreFiles", left)] : [])].join(" ");
  }
  return oneLine(entry.preview);
}

// The content part of a row: full in the tab, compact in the popup. Every outside text is
// React text, never markup.
export function ClipPreview({ entry, compact }: { entry: ClipEntry; compact?: boolean }) {
  const { t, tn, formatLocale } = useLanguage();
  if (entry.kind === "image") {
    const thumb = compact ? null : safeThumb(entry.thumb);
    return (
      <div className={compact ? "clip-image compact" : "clip-image"}>
        {thumb && <img src={thumb} alt="" loading="lazy" decoding="async" />}
        <span className="clip-image-meta">
          {t("clip.image", { w: entry.width ?? "?", h: entry.height ?? "?" })}
          <span className="muted"> · {sizeText(entry.byteSize, formatLocale)}</span>
        </span>
      </div>
    );
  }
  if (entry.kind === "files") {
    const paths = pathsOf(entry);
    const shown = paths.slice(0, compact ? 1 : 4);
    const left = paths.length - shown.length;
    return (
      <div className={compact ? "clip-files compact" : "clip-files"}>
        {shown.map((path, i) => {
          const { name, folder } = splitPath(path, PLATFORM.isWindows);
          return (
            <Fragment key={i}>
              {i > 0 && " "}
              <div className="clip-file" title={path}>
                {!compact && <Icon name={fileIconFor(path, PLATFORM.isWindows)} size={14} className="clip-file-icon" />}
                <bdi className="clip-file-name">{name}</bdi>
                {!compact && (
                  <>
                    {" "}
                    <bdi dir="ltr" className="clip-file-dir muted">
                      {folder}
                    </bdi>
                  </>
                )}
              </div>
            </Fragment>
          );
        })}
        {left > 0 && " "}
        {left > 0 && <span className="clip-more muted small">{tn("clip.moreFiles", left)}</span>}
      </div>
    );
  }
  // A copied text takes its direction from its own words, so a web address in an Arabic page
  // reads left to right and the one-line cut drops its end, not its host.
  if (compact)
    return (
      <div className="clip-text" dir="auto">
        {oneLine(entry.preview)}
      </div>
    );
  return (
    <pre className="clip-content" dir="auto">
      {entry.preview}
      {entry.chars > Array.from(entry.preview).length ? "…" : ""}
    </pre>
  );
}
