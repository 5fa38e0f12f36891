export function clickGuard(): {
  arm(el: Element): void;
  landed(): Promise<string | null>;
};

declare global {
  interface Window {
    __cvClickGuard?: { missed: string | null; clicked: boolean; stop(): void };
  }
}
