import english from "../i18n/catalogues/en";
import { t, type Translate } from "../i18n/language";

// What a failed command shows: for a command error with a reason this page knows, the reason's
// sentence in the page's language, filled with the error's values (the native message, its
// English detail, is in the log); else a command error's message alone, or a shell failure's text.
export function errorText(failure: unknown): string {
  const worded = reasonText(failure);
  if (worded !== undefined) return worded;
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

// The sentence of a failure's reason in the page's language (or `translate`'s); none for a
// failure without a reason this page knows.
export function reasonText(failure: unknown, translate: Translate = t): string | undefined {
  if (typeof failure !== "object" || failure === null || !("reason" in failure)) return undefined;
  const { reason, values } = failure as { reason: unknown; values?: unknown };
  if (typeof reason !== "string") return undefined;
  const key = `error.${reason}`;
  // A reason of a newer native side than this page: its message says it.
  if (!Object.prototype.hasOwnProperty.call(english, key)) return undefined;
  const filled: Record<string, string> = {};
  if (typeof values === "object" && values !== null) {
    for (const [name, value] of Object.entries(values)) if (typeof value === "string") filled[name] = value;
  }
  return translate(key, filled);
}

// The code of a command error ("not_found", "paste_failed", …); none for other failures.
export function failureCode(failure: unknown): string | undefined {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const code = (failure as { code: unknown }).code;
    return typeof code === "string" ? code : undefined;
  }
  return undefined;
}
