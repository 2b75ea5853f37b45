// The client whose page's web process a test stops or kills, and the steps to
// watch the page come back.
//
// WebKitWebDriver ends its session as soon as the page's web process goes
// ("session deleted because of page crash or hang"), and for a new session it
// would start another client, which hands over to the first and ends. So the
// client runs here on its own, with WebKit's remote inspector on a loopback
// port, and the driver attaches to it (--target): once the page is back in a
// new web process, reattach() opens a new session on the same window.
import { readFileSync } from "node:fs";
import {
  E2E_BINARY, Proc, Session, childPids, freePort, freshEnv, readHostFile, reap, removeTemporaryFolder, runToEnd,
  waitFor, windowsOf,
} from "./harness.js";

const WEB_PROCESS = "WebKitWebProces"; // the name as /proc shows it, cut to 15 characters

/** The web process of the client `pid`'s page, or null while it has none. */
export async function webProcessOf(pid) {
  for (const child of await childPids(pid)) {
    try {
      if (readFileSync(`/proc/${child}/comm`, "utf8").trim() === WEB_PROCESS) return child;
    } catch {
      // it has just ended
    }
  }
  return null;
}

/** Waits for a web process other than `old`; asks nothing of the page, which may not answer. */
export function newWebProcess(app, old, timeout = 30000) {
  return waitFor("a new web process", async () => {
    const pid = await webProcessOf(app.pid);
    return pid !== null && pid !== old && pid;
  }, { timeout, interval: 50 });
}

export async function launchAttached({ env: extraEnv = {} } = {}) {
  const f = freshEnv(extraEnv);
  const inspector = await freePort();
  const client = new Proc(E2E_BINARY, ["--automation"], {
    env: { ...f.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
  });
  const port = await freePort();
  const driver = new Proc("WebKitWebDriver", [
    `--port=${port}`, "--host=127.0.0.1", `--target=127.0.0.1:${inspector}`, "--replace-on-new-session",
  ], { env: f.env });
  const base = `http://127.0.0.1:${port}`;

  async function openSession() {
    // The client's inspector listens only once its web context exists.
    const id = await waitFor("a WebDriver session", async () => {
      const res = await fetch(`${base}/session`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ capabilities: { alwaysMatch: { browserName: "velmora" } } }),
      });
      return res.ok && (await res.json()).value.sessionId;
    }, { timeout: 20000, interval: 200 });
    const session = new Session(base, id);
    await waitFor("the page", () => session.execute("return document.readyState === 'complete'"), { timeout: 20000 });
    return session;
  }

  const app = {
    env: f.env,
    base: f.base,
    pid: client.child.pid,
    client,
    driver: { base, proc: driver },
    session: null,
    output: () => client.out,
    errors: () => client.err,
    exited: client.exited,
    signIn: (access, refresh) =>
      runToEnd(E2E_BINARY, [`vmra://auth?access=${encodeURIComponent(access)}&refresh=${encodeURIComponent(refresh)}`], {
        env: f.env,
      }),
    secondLaunch: (args = []) => runToEnd(E2E_BINARY, args, { env: f.env }),
    readHostFile: (name) => readHostFile(f.env, name),
    /** A new session on the window once the page is back (the last one ended with its web process). */
    async reattach() {
      app.session = await openSession();
      return app.session;
    },
    /** The client's window, for input through the X server. */
    window: () => waitFor("the client's window", async () => (await windowsOf(app.pid, "velmora", f.env))[0]),
    async quit() {
      const helpers = await childPids(app.pid);
      if (app.session) await fetch(`${base}/session/${app.session.id}`, { method: "DELETE" }).catch(() => {});
      await driver.stop();
      await client.stop();
      await reap(helpers);
      removeTemporaryFolder(f.base);
    },
  };
  try {
    await waitFor("WebKitWebDriver", async () => (await fetch(`${base}/status`)).ok, { timeout: 10000 });
    await app.reattach();
  } catch (error) {
    await app.quit();
    throw new Error(`${error.message}\n${client.err}`, { cause: error });
  }
  return app;
}

/**
 * A click and a key press in the middle of the window, through the X server's
 * test extension like a user's, so that WebKit waits for the page to take them.
 */
export async function realInput(app) {
  const window = await app.window();
  // One command, one connection to the X server: the steps arrive in order.
  const args = ["windowactivate", "--sync", window, "mousemove", "--window", window, "500", "320", "click", "1", "key", "shift"];
  const { code, stderr } = await runToEnd("xdotool", args, { env: app.env });
  if (code !== 0) throw new Error(`xdotool ${args.join(" ")}: ${stderr}`);
}

const NO_ANSWER = Symbol("no answer");

/**
 * Runs `command` (WebDriver calls to `app`'s page) and resolves {value} with its result. When no answer has come
 * within `ms`, the page is taken for frozen, and nothing more is asked of it: input through the X server lets
 * WebKit notice, the page must be back in a new web process within 30 s, and a new session is opened on it
 * ({recovered: seconds from the input to the new web process}). Fails when no new web process comes.
 */
export async function answerOrRecovery(app, command, ms) {
  const pid = await webProcessOf(app.pid);
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(NO_ANSWER), ms);
  });
  const pending = command();
  const first = await Promise.race([pending, late]).finally(() => clearTimeout(timer));
  if (first !== NO_ANSWER) return { value: first };
  // Answered, if ever, by the end of the session with the web process.
  pending.catch(() => {});
  const input = Date.now();
  await realInput(app);
  await newWebProcess(app, pid, 30000).catch((error) => {
    throw new Error(`no answer within ${ms} ms, and the page was not replaced: ${error.message}\n${app.errors()}`, {
      cause: error,
    });
  });
  const recovered = (Date.now() - input) / 1000;
  await app.reattach();
  return { recovered };
}
