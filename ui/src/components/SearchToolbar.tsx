import type { ReactNode, RefObject } from "react";

export interface SearchToolbarProps {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  // The tab focuses the field when it comes forward.
  inputRef: RefObject<HTMLInputElement>;
  // Enter in the field, where the list has something to do with it (open the first row).
  onEnter?: () => void;
  // The tab's buttons after the field.
  children?: ReactNode;
}

// The toolbar above a tab's list: the search field, which Escape empties, and the tab's buttons.
export function SearchToolbar({ value, onChange, placeholder, inputRef, onEnter, children }: SearchToolbarProps) {
  return (
    <div className="toolbar">
      <input
        ref={inputRef}
        className="search"
        type="search"
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            onChange("");
          } else if (e.key === "Enter" && onEnter) {
            e.preventDefault();
            onEnter();
          }
        }}
      />
      {children}
    </div>
  );
}
