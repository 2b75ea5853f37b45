// The process service's restart: the running instance gives its bus name up,
// starts itself again and ends; the new process is the first instance.
import { test } from "node:test";
import assert from "node:assert/strict";
import { E2E_BINARY, childPids, launchApp, reap, runToEnd, waitFor, windowsOf } from "./harness.js";

test("restart starts a new first instance and the old one ends", async () => {
  const app = await launchApp();
  const [oldPid] = await childPids(app.driver.proc.child.pid);
  let newPid = null;
  try {
    assert.ok(oldPid, "the driver started the app");
    // The answer never comes: the process that would send it ends.
    app.session.invoke("plugin:process|restart").catch(() => {});
    await waitFor("the old process to end", () => {
      try {
        process.kill(oldPid, 0);
        return false;
      } catch {
        return true;
      }
    });
    newPid = await waitFor("the new instance's window", async () => {
      const { stdout } = await runToEnd("pgrep", ["-f", "-x", `${E2E_BINARY} --automation.*`]);
      const pids = stdout.split("\n").filter(Boolean).map(Number).filter((p) => p !== oldPid);
      for (const pid of pids) if ((await windowsOf(pid, "velmora", app.env)).length === 1) return pid;
      return null;
    });
    const before = app.output();
    const second = await app.secondLaunch(["vmra://anime?id=3"]);
    assert.equal(second.code, 0);
    await waitFor("the new instance's hand-over line", () => app.output().slice(before.length).includes('"vmra://anime?id=3"'));
  } finally {
    if (newPid) await reap([newPid]);
    await app.quit();
  }
});
