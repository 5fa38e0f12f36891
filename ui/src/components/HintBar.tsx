// The popups' row of key hints: key caps, then a short text.
export interface Hint {
  keys: readonly string[];
  text: string;
}

export function HintBar({
  hints,
  className,
}: {
  hints: readonly (Hint | null | false | undefined)[];
  className?: string;
}) {
  return (
    <div className={className ? `hints ${className}` : "hints"}>
      {hints.map((hint, i) =>
        hint ? (
          <span className="hint" key={i}>
            {hint.keys.map((key, j) => (
              <kbd key={j}>{key}</kbd>
            ))}
            <span>{hint.text}</span>
          </span>
        ) : null,
      )}
    </div>
  );
}
