// What a failed command shows: a command error's message alone, or a shell failure's text.
export function errorText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

// The code of a command error ("not_found", "paste_failed", …); none for other failures.
export function failureCode(failure: unknown): string | undefined {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const code = (failure as { code: unknown }).code;
    return typeof code === "string" ? code : undefined;
  }
  return undefined;
}
