// A test's real click goes to a point measured a moment before, and the page gets it later: an
// answer that comes in between can move what was measured (a row added above a button). Armed on
// an element, the guard turns away every press that lands outside it until the click comes, so no
// focus moves and nothing toggles, and says where it landed; the test then measures and clicks
// again. The click ends the guard, so what that click sets off (a label's click on its box) goes
// through. The guard lives on the window, since each script a test runs has tools of its own.
//
// The page harness and the journeys both run this function's text in the page, so it uses
// nothing from outside itself.
export function clickGuard() {
  const presses = ["pointerdown", "mousedown", "pointerup", "mouseup", "click"];
  const describe = (node) =>
    node instanceof Element
      ? `${node.tagName.toLowerCase()}${[...node.classList].map((c) => "." + c).join("")}`
      : String(node);
  // Arms the guard on `el`, in place of any guard before it.
  const arm = (el) => {
    window.__cvClickGuard?.stop();
    const guard = {
      missed: null,
      clicked: false,
      stop: () => {
        for (const type of presses) window.removeEventListener(type, check, true);
      },
    };
    const check = (event) => {
      const target = event.target;
      if (!(target instanceof Node && (target === el || el.contains(target)))) {
        guard.missed ??= describe(target);
        event.preventDefault();
        event.stopImmediatePropagation();
      }
      if (event.type === "click") {
        guard.clicked = true;
        guard.stop();
      }
    };
    for (const type of presses) window.addEventListener(type, check, true);
    window.__cvClickGuard = guard;
  };
  // Where the armed click landed: null on the element, or what it landed on instead. The click
  // can come after the mouse was sent, so this waits for it; a click that replaced the page took
  // its guard along.
  const landed = async () => {
    const guard = window.__cvClickGuard;
    delete window.__cvClickGuard;
    if (guard === undefined) return null;
    const end = performance.now() + 10_000;
    while (!guard.clicked && performance.now() < end) await new Promise((r) => setTimeout(r, 5));
    guard.stop();
    return guard.clicked ? guard.missed : (guard.missed ?? "nothing: no click came");
  };
  return { arm, landed };
}
