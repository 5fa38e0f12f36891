// The page's clock as screens that redraw or poll on their own read it. Screens take it as a
// parameter so that another clock can drive them; the page tests move the window's own one.
export interface Clock {
  now(): number;
  // Calls tick every ms milliseconds until the answered stop is called.
  every(ms: number, tick: () => void): () => void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  every: (ms, tick) => {
    const timer = setInterval(tick, ms);
    return () => clearInterval(timer);
  },
};
