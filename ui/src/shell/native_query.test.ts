import { describe, expect, it } from "vitest";
import { NativeAnswers } from "./native_query";

// A request the test answers when it says so.
function held() {
  let answer!: (value: string) => void;
  let fail!: (failure: unknown) => void;
  const request = new Promise<string>((resolve, reject) => {
    answer = resolve;
    fail = reject;
  });
  return { request, answer, fail };
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

type Step =
  | { send: string; as: "latest" | "whileMounted" }
  | { answer: string }
  | { fail: string }
  | { end: true }
  | { begin: true };

// Each request is named by its text; it answers that text or fails with it.
async function run(steps: readonly Step[]): Promise<string[]> {
  const answers = new NativeAnswers();
  const requests = new Map<string, ReturnType<typeof held>>();
  const seen: string[] = [];
  for (const step of steps) {
    if ("send" in step) {
      const request = held();
      requests.set(step.send, request);
      answers[step.as](request.request).then(
        (answer) => seen.push(answer),
        (failure) => seen.push(`failed ${String(failure)}`),
      );
    } else if ("answer" in step) {
      requests.get(step.answer)!.answer(step.answer);
    } else if ("fail" in step) {
      requests.get(step.fail)!.fail(step.fail);
    } else if ("end" in step) {
      answers.end();
    } else {
      answers.begin();
    }
    await settle();
  }
  return seen;
}

describe("native answers", () => {
  it.each<[string, Step[], string[]]>([
    [
      "answers in the order sent are all taken",
      [{ send: "a", as: "latest" }, { answer: "a" }, { send: "al", as: "latest" }, { answer: "al" }],
      ["a", "al"],
    ],
    [
      "an earlier answer arriving after a later one's is dropped",
      [{ send: "a", as: "latest" }, { send: "al", as: "latest" }, { answer: "al" }, { answer: "a" }],
      ["al"],
    ],
    [
      "an earlier answer arriving before the later one's is taken, and the later one's after it",
      [{ send: "a", as: "latest" }, { send: "al", as: "latest" }, { answer: "a" }, { answer: "al" }],
      ["a", "al"],
    ],
    [
      "a failure counts as an answer: the earlier answer after it is dropped",
      [{ send: "a", as: "latest" }, { send: "al", as: "latest" }, { fail: "al" }, { answer: "a" }],
      ["failed al"],
    ],
    [
      "an earlier failure after a later answer is dropped",
      [{ send: "a", as: "latest" }, { send: "al", as: "latest" }, { answer: "al" }, { fail: "a" }],
      ["al"],
    ],
    [
      "requests of their own are all taken, in the order answered",
      [{ send: "x", as: "whileMounted" }, { send: "y", as: "whileMounted" }, { answer: "y" }, { fail: "x" }],
      ["y", "failed x"],
    ],
    [
      "a request of its own does not outdate the series",
      [{ send: "a", as: "latest" }, { send: "x", as: "whileMounted" }, { answer: "x" }, { answer: "a" }],
      ["x", "a"],
    ],
    [
      "a view that went away takes neither kind of answer nor failure",
      [
        { send: "a", as: "latest" },
        { send: "x", as: "whileMounted" },
        { send: "y", as: "whileMounted" },
        { end: true },
        { answer: "a" },
        { answer: "x" },
        { fail: "y" },
      ],
      [],
    ],
    [
      "a view mounted again takes the answers that arrive from then on",
      [{ send: "a", as: "latest" }, { end: true }, { begin: true }, { answer: "a" }],
      ["a"],
    ],
  ])("%s", async (_name, steps, seen) => {
    expect(await run(steps)).toEqual(seen);
  });

  it("a dropped answer runs nothing chained to it, its finally included", async () => {
    const answers = new NativeAnswers();
    const earlier = held();
    const later = held();
    const ran: string[] = [];
    void answers
      .latest(earlier.request)
      .then(() => ran.push("then"))
      .finally(() => ran.push("finally"));
    void answers.latest(later.request);
    later.answer("later");
    await settle();
    earlier.answer("earlier");
    await settle();
    expect(ran).toEqual([]);
  });
});
