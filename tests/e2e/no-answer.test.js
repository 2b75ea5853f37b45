// The harness itself: a WebDriver command the client never answers (its web
// process stuck) fails with a message that names what was kept before
// anything ended the client: every thread's stack of the client and its web
// process, the screen, and the client's output.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { ROOT, clientProcesses, decodePng, launchApp } from "./harness.js";

// Short, so that the stacks are taken well before the client's own watch
// ends the stopped web process (it does so after 10 s without an answer),
// even on a loaded machine where gdb is slow to attach.
const LIMIT_MS = 2000;

test("a command without an answer keeps the client's stacks, screen and output, and its error names them", async () => {
  const app = await launchApp();
  const stopped = [];
  try {
    await app.session.waitForSelector(".auth_container", 20000);
    const processes = await clientProcesses(app.driver);
    const [host] = processes;
    const web = processes.filter((p) => p.name === "WebKitWebProcess");
    assert.ok(host && web.length > 0, `the client and its web process: ${JSON.stringify(processes)}`);
    // A web process that stops answering, as one stuck in a media seek does.
    for (const { pid } of web) {
      process.kill(pid, "SIGSTOP");
      stopped.push(pid);
    }
    process.env.VELMORA_E2E_COMMAND_TIMEOUT_MS = String(LIMIT_MS);
    // A wait far longer than the limit: it ends at the first command without an answer.
    const error = await app.session.waitForSelector(".never-there", 10 * 60_000).then(() => null, (e) => e);
    delete process.env.VELMORA_E2E_COMMAND_TIMEOUT_MS;

    assert.ok(error, "the command failed");
    const named = error.message.match(/^WebDriver POST \/execute\/sync: no answer within (\d+) ms; the client's stacks, screen and output are in (\S+)\/: (.*)$/);
    assert.ok(named, error.message);
    assert.equal(Number(named[1]), LIMIT_MS);
    const folder = path.resolve(ROOT, named[2]);
    const files = readdirSync(folder).sort();
    assert.deepEqual(named[3].split(", ").sort(), files, "the message names every file kept");

    const stacks = ({ name, pid }) => readFileSync(path.join(folder, `${name}-${pid}.stacks.txt`), "utf8");
    assert.match(stacks(host), /^Thread \d+ /m, "the client's threads");
    for (const stuck of web) {
      const text = stacks(stuck);
      assert.match(text, /^Thread \d+ /m, `threads of web process ${stuck.pid}`);
      assert.match(text, /^#\d+ .*(libwebkit2gtk|libjavascriptcoregtk|WebKit::|WTF::)/m, `WebKit frames of ${stuck.pid}`);
    }
    const screen = decodePng(readFileSync(path.join(folder, "screen.png")));
    assert.deepEqual([screen.width, screen.height], [1920, 1080]);
    const output = readFileSync(path.join(folder, "client-output.log"), "utf8");
    assert.match(output, /^no answer to POST \/execute\/sync$/m);
    // Kept only when this check fails, for a look; a real hang's folder stays.
    rmSync(folder, { recursive: true, force: true });
  } finally {
    delete process.env.VELMORA_E2E_COMMAND_TIMEOUT_MS;
    for (const pid of stopped) {
      try {
        process.kill(pid, "SIGCONT");
      } catch {
        // ended already
      }
    }
    await app.quit();
  }
});
