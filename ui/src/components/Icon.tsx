// Line icons on a 24 x 24 grid in the current text colour. Each is drawn as a mask over one
// empty element: a long list shows hundreds of them, and building each as its own SVG tree cost
// the rows more than all their text.

const PICTURES = {
  star: '<path d="M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z"/>',
  starFill: '<path d="M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z" fill="#000"/>',
  trash: '<path d="M4 7h16M9.5 7V4.5h5V7M6 7l1 13h10l1-13"/> <path d="M10 11v5M14 11v5"/>',
  xmark: '<path d="M6 6l12 12M18 6L6 18"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  text: '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
  photo:
    '<rect x="3.5" y="5" width="17" height="14" rx="2.5"/> <circle cx="9" cy="10" r="1.6"/> <path d="M4 17l5-4.5 3.5 3 3-2.5 4.5 4"/>',
  doc: '<path d="M6.5 3.5h7l4 4v13h-11zM13.5 3.5v4h4"/>',
  folder:
    '<path d="M3.5 6.5a1.5 1.5 0 011.5-1.5h4.5l2 2H19a1.5 1.5 0 011.5 1.5v9A1.5 1.5 0 0119 19H5a1.5 1.5 0 01-1.5-1.5z"/>',
  archive: '<rect x="3.5" y="4.5" width="17" height="4" rx="1"/> <path d="M5 8.5V19h14V8.5M10 12h4"/>',
  film: '<rect x="4" y="3.5" width="16" height="17" rx="2"/> <path d="M8 3.5v17M16 3.5v17M4 8h4M4 12h4M4 16h4M16 8h4M16 12h4M16 16h4"/>',
  link: '<path d="M10 14a4 4 0 005.7 0l3-3a4 4 0 00-5.7-5.7l-1 1"/> <path d="M14 10a4 4 0 00-5.7 0l-3 3a4 4 0 005.7 5.7l1-1"/>',
  terminal: '<rect x="3" y="4.5" width="18" height="15" rx="2.5"/> <path d="M7 9.5l3 2.5-3 2.5M12.5 15H17"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 11-2.2-5.3"/> <path d="M19.5 4v4h-4"/>',
  box: '<path d="M12 3l8 4.5v9L12 21l-8-4.5v-9z"/> <path d="M4 7.5l8 4.5 8-4.5M12 12v9"/>',
  pause: '<path d="M9 5.5v13M15 5.5v13"/>',
  chevronDown: '<path d="M6 9l6 6 6-6"/>',
  checklist: '<path d="M4 7l1.8 1.8L9 5.5M12 7.5h8M4 15l1.8 1.8L9 13.5M12 15.5h8"/>',
  quote:
    '<path d="M9.5 7.5H6.5a1.5 1.5 0 00-1.5 1.5v3h4.5v-3M9.5 12v1.5a4 4 0 01-4 4M19 7.5h-3a1.5 1.5 0 00-1.5 1.5v3H19v-3M19 12v1.5a4 4 0 01-4 4"/>',
  listBullet:
    '<path d="M9.5 6.5H20M9.5 12H20M9.5 17.5H20"/> <circle cx="5" cy="6.5" r="1.2" fill="#000"/> <circle cx="5" cy="12" r="1.2" fill="#000"/> <circle cx="5" cy="17.5" r="1.2" fill="#000"/>',
  listNumber: '<path d="M10 6.5h10M10 12h10M10 17.5h10M4.5 5.5l1-.5v3.5M4 14.5a1 1 0 012 .3L4 17.5h2.2"/>',
  code: '<path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5"/>',
  codeBlock:
    '<path d="M8.5 4.5H8a2 2 0 00-2 2v3a2.5 2.5 0 01-2 2.5 2.5 2.5 0 012 2.5v3a2 2 0 002 2h.5M15.5 4.5h.5a2 2 0 012 2v3a2.5 2.5 0 002 2.5 2.5 2.5 0 00-2 2.5v3a2 2 0 01-2 2h-.5"/>',
  warning: '<path d="M12 4l9 16H3z"/> <path d="M12 10v4.5M12 17.3v.2"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
} as const;

export type IconName = keyof typeof PICTURES;

// One rule per icon, made once when the page starts; the shared look is the "ic" class in the
// stylesheet.
function iconRules(): string {
  return Object.entries(PICTURES)
    .map(([name, inner]) => {
      const svg =
        `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="1.75" ` +
        `stroke-linecap="round" stroke-linejoin="round">${inner}</svg>`;
      return `.ic-${name}{--ic:url("data:image/svg+xml,${encodeURIComponent(svg)}")}`;
    })
    .join("\n");
}

if (typeof document !== "undefined") {
  const sheet = document.createElement("style");
  sheet.textContent = iconRules();
  document.head.append(sheet);
}

export function Icon({ name, size = 16, className }: { name: IconName; size?: number; className?: string }) {
  return (
    <span
      className={className ? `ic ic-${name} ${className}` : `ic ic-${name}`}
      style={size === 16 ? undefined : { width: size, height: size }}
      aria-hidden="true"
    />
  );
}
