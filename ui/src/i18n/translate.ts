export type Catalogue = Readonly<Record<string, string>>;
export type Values = Readonly<Record<string, string | number>>;

const PLACEHOLDER = /\{([A-Za-z]+)\}/g;

// Fills every "{name}" of the text whose name has a value, in one pass over the text: what a
// value brings in is never read as a placeholder itself, so a note title holding "{error}"
// stays as the user wrote it. Names without a value stay as written.
export function fill(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// The current language's text, else the English one, else the key itself.
export function lookup(key: string, current: Catalogue | undefined, english: Catalogue): string {
  if (current && Object.prototype.hasOwnProperty.call(current, key)) return current[key];
  if (Object.prototype.hasOwnProperty.call(english, key)) return english[key];
  return key;
}

// A count's text: the key's form that the language's plural rules choose ("clip.files.few"),
// else its "other" form; without either, the English form for the count, else the key itself.
export function lookupPlural(
  key: string,
  category: Intl.LDMLPluralRule,
  englishCategory: Intl.LDMLPluralRule,
  current: Catalogue | undefined,
  english: Catalogue,
): string {
  for (const form of [`${key}.${category}`, `${key}.other`]) {
    if (current && Object.prototype.hasOwnProperty.call(current, form)) return current[form];
  }
  return lookup(`${key}.${englishCategory}`, english, english);
}
