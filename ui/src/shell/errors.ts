// What a failed command shows: a command error's message alone, or a shell failure's text.
export function errorText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}
