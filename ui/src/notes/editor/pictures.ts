// Note pictures on screen. The native side stores them and answers each as a data URL; the
// page keeps every answer for its whole life, so a picture travels once per page load, and
// remembers the picture elements still waiting for theirs, which a later "notes://pictures"
// (pictures arrived from another device) tries again.
import { languageState } from "../../i18n/language";
import { api } from "../../shell/commands";

export const PICTURE_SCHEME = "cvimg:";

const found = new Map<string, string>();
const waiting = new Set<HTMLImageElement>();
// One question per picture at a time, however many elements show it.
const asking = new Map<string, Promise<string | null>>();
const SOURCE = new WeakMap<HTMLImageElement, string>();

// The id of a note picture's source, or null for any other source.
export function pictureIdOf(src: string): string | null {
  return src.startsWith(PICTURE_SCHEME) ? src.slice(PICTURE_SCHEME.length) : null;
}

export function pictureSource(id: string): string {
  return PICTURE_SCHEME + id;
}

// The words of a missing picture, drawn beside its element when it has a place for them.
function missingWords(img: HTMLImageElement, text: string): void {
  const words = img.nextElementSibling;
  if (words?.classList.contains("note-picture-missing")) words.textContent = text;
}

function showFound(img: HTMLImageElement, url: string): void {
  img.classList.remove("missing");
  img.alt = "";
  img.src = url;
  missingWords(img, "");
  waiting.delete(img);
}

function showMissing(img: HTMLImageElement): void {
  const text = languageState().t("notes.imageMissing");
  img.removeAttribute("src");
  img.alt = text;
  img.classList.add("missing");
  missingWords(img, text);
}

// Only the native side's answer is ever a source: anything else a note names (a web address,
// a data URL of its own) stays a grey box and is never requested.
export function showPicture(img: HTMLImageElement, src: string): void {
  SOURCE.set(img, src);
  const id = pictureIdOf(src);
  const url = id === null ? undefined : found.get(id);
  if (url !== undefined) {
    showFound(img, url);
    return;
  }
  showMissing(img);
  if (id === null) {
    waiting.delete(img);
    return;
  }
  waiting.add(img);
  let question = asking.get(id);
  if (!question) {
    question = api.noteImage(id).then((answer) => {
      if (typeof answer !== "string" || !answer.startsWith("data:image/")) return null;
      found.set(id, answer);
      return answer;
    });
    const forget = () => asking.delete(id);
    question.then(forget, forget);
    asking.set(id, question);
  }
  question.then(
    (answer) => {
      if (answer !== null && SOURCE.get(img) === src) showFound(img, answer);
    },
    // A failure leaves the box; the next "notes://pictures" tries again.
    () => {},
  );
}

export function retryWaitingPictures(): void {
  for (const img of [...waiting]) {
    const src = SOURCE.get(img);
    if (!img.isConnected || src === undefined) waiting.delete(img);
    else showPicture(img, src);
  }
}
