// The shape rule of the page contract, as app/tests/page_contract.hpp applies it on the native
// side, with the same texts:
//  - the JSON types agree: null, boolean, number, string, array or object;
//  - an object has exactly the fixture's keys;
//  - every element of an array has the shape of the fixture array's first element, and an
//    empty array in the fixture matches only an empty array;
//  - null matches null; at a path the fixture lists as nullable (the native record's optional
//    members, written "$" for the answer itself, ".key" for a member and "[]" for any element)
//    the answer may also be null where the fixture has a value, and anything where the fixture
//    has null.

// One recorded call: its arguments, where its answer may be null, and what it answered or the
// error it was rejected with.
export interface ContractEntry {
  args: Record<string, unknown>;
  nullable: string[];
  answer?: unknown;
  rejected?: unknown;
}

export function jsonType(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

// One line per difference, each naming its path ("$[0].conflictOf").
export function shapeDifferences(fixture: unknown, answer: unknown, nullable: readonly string[]): string[] {
  const optional = new Set(nullable);
  const out: string[] = [];
  // `pattern` is `path` with "[]" for each index, as the nullable paths are written.
  const compare = (f: unknown, a: unknown, path: string, pattern: string): void => {
    if (a === null && f === null) return;
    if ((a === null || f === null) && optional.has(pattern)) return;
    if (jsonType(f) !== jsonType(a)) {
      out.push(`${path}: ${jsonType(f)} in the fixture, ${jsonType(a)} in the answer`);
      return;
    }
    if (Array.isArray(f) && Array.isArray(a)) {
      if (f.length === 0 && a.length > 0) {
        out.push(`${path}: an empty array in the fixture, ${a.length} elements in the answer`);
        return;
      }
      a.forEach((element, i) => compare(f[0], element, `${path}[${i}]`, `${pattern}[]`));
    } else if (jsonType(f) === "object") {
      const fo = f as Record<string, unknown>;
      const ao = a as Record<string, unknown>;
      for (const key of Object.keys(fo)) {
        if (!Object.hasOwn(ao, key)) out.push(`${path}: no key ${key} in the answer`);
        else compare(fo[key], ao[key], `${path}.${key}`, `${pattern}.${key}`);
      }
      for (const key of Object.keys(ao))
        if (!Object.hasOwn(fo, key)) out.push(`${path}: key ${key} is not in the fixture`);
    }
  };
  compare(fixture, answer, "$", "$");
  return out;
}
