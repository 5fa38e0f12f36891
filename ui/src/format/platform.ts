// Which desktop the page runs on, read once from the browser's user-agent text. Screens pick
// the platform variants of their texts by it.
export interface Platform {
  readonly isWindows: boolean;
  readonly isMac: boolean;
}

export function platformOf(userAgent: string): Platform {
  return {
    isWindows: userAgent.includes("Windows"),
    isMac: /Macintosh|Mac OS X/.test(userAgent),
  };
}

export const PLATFORM: Platform = platformOf(typeof navigator === "undefined" ? "" : navigator.userAgent);
