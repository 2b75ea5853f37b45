// Tries to open a WebDriver session on the given executable and prints
// "session" or "refused". Run inside a network namespace of its own for the
// production build, whose settings point at the real service.
import { childPids, freshEnv, reap, startDriver } from "./harness.js";

const binary = process.argv[2];
const { env } = freshEnv({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/velmora-no-bus" });
const driver = await startDriver(env);
let verdict = "refused";
try {
  const res = await fetch(`${driver.base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    signal: AbortSignal.timeout(20000),
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { browserName: "velmora", "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
      },
    }),
  });
  if (res.ok) verdict = "session";
} catch {
  // a timeout is a refusal too
}
console.log(verdict);
const browsers = await childPids(driver.proc.child.pid);
await driver.proc.stop();
await reap(browsers);
process.exit(0);
