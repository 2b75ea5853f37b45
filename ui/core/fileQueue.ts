// One read-change-write at a time per host file: the title and user caches
// are updated from many places at once (home blocks, search answers, profile
// loads), and two overlapping updates of one file would lose an addition.

const tails = new Map<string, Promise<void>>();

/**
 * Runs `task` after every task queued earlier for the same file has settled,
 * and resolves with its result. A task that fails rejects only its own
 * promise; the queue goes on with the next one.
 */
export function queueFileTask<T>(filename: string, task: () => Promise<T>): Promise<T> {
  const previous = tails.get(filename) ?? Promise.resolve();
  const run = previous.then(task);
  const tail = run.then(
    () => undefined,
    () => undefined,
  );
  tails.set(filename, tail);
  // Forget an idle file so that the map does not grow with every name used.
  void tail.then(() => {
    if (tails.get(filename) === tail) tails.delete(filename);
  });
  return run;
}
