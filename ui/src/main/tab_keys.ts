// Which tab a key moves to from the focused one, if any. The arrows follow the bar as drawn,
// so in a right-to-left page the left arrow goes to the next tab.
export function tabAfterKey(key: string, from: number, count: number, rtl: boolean): number | undefined {
  const forward = rtl ? "ArrowLeft" : "ArrowRight";
  const back = rtl ? "ArrowRight" : "ArrowLeft";
  if (key === forward) return (from + 1) % count;
  if (key === back) return (from - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return undefined;
}

const onTabFromKeyboard = (element: Element | null) =>
  element instanceof HTMLElement && element.getAttribute("role") === "tab" && element.matches(":focus-visible");

// A tab view takes the focus into its own field as it comes up, except when the user is
// moving along the tab bar by keyboard: the next arrow must still reach the next tab.
export function focusUnlessOnTabs(element: HTMLElement | null | undefined): void {
  if (!onTabFromKeyboard(document.activeElement)) element?.focus();
}

// A tab chosen from outside (a hotkey, the tray) is the view's to focus, wherever the
// keyboard was along the bar.
export function leaveTabBar(): void {
  const element = document.activeElement;
  if (element instanceof HTMLElement && element.getAttribute("role") === "tab") element.blur();
}
