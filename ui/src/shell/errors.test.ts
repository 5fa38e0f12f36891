import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    [
      "a command error shows its message without the code",
      { code: "not_found", message: "note not found" },
      "note not found",
    ],
    [
      "a plain text from the shell shows as it is",
      "Command plugin:window|show not allowed by ACL",
      "Command plugin:window|show not allowed by ACL",
    ],
    ["a message that is no text is converted", { code: "internal", message: 42 }, "42"],
    ["an object without a message is converted whole", { code: "internal" }, "[object Object]"],
    ["null is converted", null, "null"],
    ["an Error shows its message", new Error("boom"), "boom"],
  ])("%s", (_name, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
