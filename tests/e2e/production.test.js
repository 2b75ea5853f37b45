// The production build carries no WebDriver support: --automation is ignored.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { E2E_BINARY, PROD_BINARY, ROOT, runToEnd } from "./harness.js";

const probe = path.join(ROOT, "tests/e2e/automation-probe.js");

// The production settings name the real service; keep that build offline.
function offline(binary) {
  return runToEnd(
    "unshare",
    ["-n", "sh", "-c", 'ip link set lo up && exec node "$0" "$1"', probe, binary],
    { env: process.env, timeout: 60000 },
  );
}

test("the production binary does not honour --automation", { skip: process.getuid() !== 0 && "needs root for a private network namespace" }, async () => {
  const prod = await offline(PROD_BINARY);
  assert.equal(prod.stdout.trim(), "refused", prod.stderr);
  // The same probe reaches the end-to-end build, so the refusal is the binary's own.
  const e2e = await offline(E2E_BINARY);
  assert.equal(e2e.stdout.trim(), "session", e2e.stderr);
});
