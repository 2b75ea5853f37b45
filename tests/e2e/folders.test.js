// The client's folders in the real start: everything it creates for its data
// and cache is owner-only whatever the umask, before the web view writes its
// storage there; a write's temporary copy left by a kill is gone after the
// next start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { E2E_BINARY, IDENTIFIER, freshEnv, launchDirect, waitFor } from "./harness.js";

const mode = (p) => statSync(p).mode & 0o777;

// Started through a shell that sets the umask, without WebDriver.
function startWithUmask(env, umask) {
  return launchDirect({ binary: "/bin/sh", args: ["-c", `umask ${umask}; exec "$0"`, E2E_BINARY], env });
}

for (const umask of ["000", "022"]) {
  test(`under umask ${umask} every folder the client creates on the way to its data and cache is 0700`, async () => {
    const fresh = freshEnv();
    // Neither base exists yet: the client creates them, two levels each.
    const data = path.join(fresh.base, "new", "data");
    const cache = path.join(fresh.base, "new", "cache");
    const env = { ...fresh.env, XDG_DATA_HOME: data, XDG_CACHE_HOME: cache };
    const app = startWithUmask(env, umask);
    try {
      // The page's first host-file read creates the cache folder; by then the
      // web view has long started.
      await waitFor("the host-file folder", () => existsSync(path.join(data, IDENTIFIER, "cache")), { timeout: 20000 });
      const created = [
        path.join(fresh.base, "new"),
        data,
        path.join(data, IDENTIFIER),
        path.join(data, IDENTIFIER, "webview"),
        path.join(data, IDENTIFIER, "cache"),
        cache,
        path.join(cache, IDENTIFIER),
        path.join(cache, IDENTIFIER, "webview"),
      ];
      for (const folder of created) assert.equal(mode(folder).toString(8), "700", folder);
      // The web view keeps its own storage inside the owner-only folder only.
      assert.deepEqual(readdirSync(path.join(data, IDENTIFIER)).sort(), ["cache", "webview"]);
    } finally {
      await app.stop();
    }
  });
}

test("the temporary copy of an interrupted write is removed at the next start, the host files stay", async () => {
  const fresh = freshEnv();
  const folder = path.join(fresh.env.XDG_DATA_HOME, IDENTIFIER, "cache");
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  writeFileSync(path.join(folder, ".write-Ab12Cd"), '{\n  "refresh": "half-writ', { mode: 0o600 });
  writeFileSync(path.join(folder, "home_0.json"), "[]", { mode: 0o600 });
  const app = startWithUmask(fresh.env, "022");
  try {
    await waitFor("the leftover to go", () => !existsSync(path.join(folder, ".write-Ab12Cd")), { timeout: 20000 });
    assert.ok(readdirSync(folder).includes("home_0.json"));
    assert.ok(!readdirSync(folder).some((name) => name.startsWith(".write-")));
  } finally {
    await app.stop();
  }
});
