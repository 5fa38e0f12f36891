import english from "../i18n/catalogues/en";
import type { Translate } from "../i18n/language";

const PREFIX = "clip.why.";
const DETAIL = "{detail}";

// The native side says why a pick was copied but not pasted in fixed English words, which the
// English catalogue holds as the texts of the "clip.why." keys ("remote control failed: {detail}"
// ends in the desktop's own words). The reason in the user's language; a reason of no key (a
// storage error's text) as it came.
export function pasteReason(message: string, t: Translate): string {
  for (const [key, text] of Object.entries(english)) {
    if (!key.startsWith(PREFIX)) continue;
    if (text === message) return t(key);
    if (text.endsWith(DETAIL)) {
      const lead = text.slice(0, -DETAIL.length);
      if (message.startsWith(lead) && message.length > lead.length)
        return t(key, { detail: message.slice(lead.length) });
    }
  }
  return message;
}
