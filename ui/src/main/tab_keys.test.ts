import { describe, expect, it } from "vitest";
import { tabAfterKey } from "./tab_keys";

describe("moving between the seven tabs by key", () => {
  it.each([
    ["the right arrow goes to the next tab", "ArrowRight", 2, false, 3],
    ["the right arrow wraps from the last tab to the first", "ArrowRight", 6, false, 0],
    ["the left arrow goes to the tab before", "ArrowLeft", 2, false, 1],
    ["the left arrow wraps from the first tab to the last", "ArrowLeft", 0, false, 6],
    ["Home goes to the first tab", "Home", 4, false, 0],
    ["End goes to the last tab", "End", 1, false, 6],
    ["right to left, the left arrow goes to the next tab", "ArrowLeft", 2, true, 3],
    ["right to left, the right arrow goes to the tab before", "ArrowRight", 2, true, 1],
  ])("%s", (_name, key, from, rtl, to) => {
    expect(tabAfterKey(key, from, 7, rtl)).toBe(to);
  });

  it.each(["Enter", "ArrowDown", "a", "Tab"])("%s moves nowhere", (key) => {
    expect(tabAfterKey(key, 3, 7, false)).toBeUndefined();
  });
});
