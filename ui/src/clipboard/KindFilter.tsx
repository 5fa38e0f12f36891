import { Icon, type IconName } from "../components/Icon";
import { useLanguage } from "../i18n/language";

const KINDS: readonly { kind: string | undefined; label: string; icon?: IconName }[] = [
  { kind: undefined, label: "clip.kind.all" },
  { kind: "text", label: "clip.kind.text", icon: "text" },
  { kind: "image", label: "clip.kind.image", icon: "photo" },
  { kind: "files", label: "clip.kind.files", icon: "doc" },
];

// The four kind chips. A press on a chip keeps the keyboard focus where it was (the search).
export function KindFilter({
  value,
  onChange,
  compact,
}: {
  value: string | undefined;
  onChange: (kind: string | undefined) => void;
  compact?: boolean;
}) {
  const { t } = useLanguage();
  return (
    <div className={compact ? "kind-filter compact" : "kind-filter"} role="tablist">
      {KINDS.map(({ kind, label, icon }) => (
        <button
          key={label}
          type="button"
          role="tab"
          className={kind === value ? "chip on" : "chip"}
          aria-selected={kind === value}
          data-kind={kind ?? "all"}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChange(kind)}
        >
          {icon && <Icon name={icon} size={13} />}
          {icon && " "}
          {t(label)}
        </button>
      ))}
    </div>
  );
}
