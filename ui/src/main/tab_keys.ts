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
