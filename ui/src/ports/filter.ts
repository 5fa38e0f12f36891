import type { PortEntry } from "./records";

// The key of a row for the table and for its action state: the port, a colon, then the pid,
// else the user, else nothing.
export function rowKey(row: PortEntry): string {
  const owner = row.pid !== null ? String(row.pid) : (row.user ?? "");
  return `${row.port}:${owner}`;
}

const DIGITS = /^[0-9]+$/;

const contains = (field: string | null | undefined, query: string) =>
  typeof field === "string" && field.toLowerCase().includes(query);

// The rows that the filter text lets through, in the order received. Digits alone look at the
// starts of the port and the pid; anything else at the owner's texts, in any case.
export function filterRows(rows: readonly PortEntry[], filter: string): PortEntry[] {
  const query = filter.trim().toLowerCase();
  if (query === "") return [...rows];
  if (DIGITS.test(query)) {
    return rows.filter(
      (row) => String(row.port).startsWith(query) || (row.pid !== null && String(row.pid).startsWith(query)),
    );
  }
  return rows.filter(
    (row) =>
      contains(row.process, query) ||
      contains(row.cmdline, query) ||
      contains(row.user, query) ||
      contains(row.container?.name, query) ||
      contains(row.container?.image, query),
  );
}
