import { useEffect, useState } from "react";

// The answers one view takes from the native side. Each method hands back a promise that settles
// as the request does when the view takes the answer, and never settles when it does not: what
// is chained to it does not run for a view that went away or for an answer already outdated.
export interface NativeQuery {
  // A request of this query's series (the loads of a list, the refreshes of a gauge). Its answer
  // is taken unless the view went away or the answer to a request sent after it was taken first,
  // so a slow answer to an earlier search never replaces the rows of a later one; a failure
  // counts as an answer.
  latest<T>(request: Promise<T>): Promise<T>;
  // A request of its own, one of several that may run side by side (a row's stop, a save): its
  // answer is taken while the view is there.
  whileMounted<T>(request: Promise<T>): Promise<T>;
}

// The rule itself, apart from React: `end` is the view going away, `begin` it coming (back).
export class NativeAnswers implements NativeQuery {
  private sent = 0;
  private taken = 0;
  private there = true;

  begin(): void {
    this.there = true;
  }

  end(): void {
    this.there = false;
  }

  latest = <T>(request: Promise<T>): Promise<T> => {
    const mine = ++this.sent;
    return this.settled(request, () => {
      if (mine < this.taken) return false;
      this.taken = mine;
      return true;
    });
  };

  whileMounted = <T>(request: Promise<T>): Promise<T> => this.settled(request, () => true);

  private settled<T>(request: Promise<T>, takes: () => boolean): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      request.then(
        (answer) => {
          if (this.there && takes()) resolve(answer);
        },
        (failure: unknown) => {
          if (this.there && takes()) reject(failure);
        },
      );
    });
  }
}

// One query for the view that calls it; a view with two series (rows and status) calls it twice.
// The query is the same object on every render, so callbacks may depend on it freely.
export function useNativeQuery(): NativeQuery {
  const [answers] = useState(() => new NativeAnswers());
  useEffect(() => {
    answers.begin();
    return () => answers.end();
  }, [answers]);
  return answers;
}
