// The client against the stand-in, for a person to try: starts the stand-in,
// starts the end-to-end build of the client (without automation) with
// folders of its own, signs it in as the stand-in's account through the
// browser sign-in's hand-back (a vmra://auth link given to a second launch),
// and stops the stand-in once the client has ended. Started by
// scripts/run-standin.sh.
//
//   node tests/standin/try-client.js --binary <client> --cert-dir <dir> [--update-key <file>]
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createControlClient } from "./control-client.js";
import { ME } from "./data.js";
import { startStandin } from "./server.js";

function parseArgs(argv) {
  const names = { "--binary": "binary", "--cert-dir": "certDir", "--update-key": "updateKey" };
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = names[argv[i]];
    if (!key || argv[i + 1] == null) throw new Error(`unknown or incomplete option ${argv[i]}`);
    out[key] = argv[i + 1];
  }
  if (!out.binary || !out.certDir) throw new Error("--binary and --cert-dir are required");
  return out;
}

// Runs a command to its end: its exit status.
function runToEnd(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "ignore", "inherit"] });
    child.on("error", reject);
    child.on("exit", (code) => resolve(code ?? 1));
  });
}

// Gives the running client the stand-in's token pair the way the browser
// sign-in does. The page asks for the signed-in user as soon as it has
// taken the pair; a link that came before the page listened is sent again.
async function signIn(control, binary, env, running, onPageUp) {
  // The page checks for an update when it mounts: from then on the client is
  // the single instance and its page is up.
  while (running()) {
    const { status } = await control.call("GET", "/wait?host=update&method=GET&timeout=5000");
    if (status === 200) break;
  }
  if (!running()) return false;
  onPageUp();
  const { accessToken, refreshToken } = await control.tokens();
  const link = `vmra://auth?access=${encodeURIComponent(accessToken)}&refresh=${encodeURIComponent(refreshToken)}`;
  for (let attempt = 0; attempt < 10 && running(); attempt++) {
    const code = await runToEnd(binary, [link], env);
    if (code !== 0) throw new Error(`the hand-over of the sign-in link ended with status ${code}`);
    const { status } = await control.call("GET", "/wait?host=api&method=GET&path=users/me&timeout=3000");
    if (status === 200) return true;
  }
  return false;
}

const options = (() => {
  try {
    return parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`try-client: ${error.message}`);
    return process.exit(2);
  }
})();

let standin;
try {
  standin = await startStandin({ certDir: options.certDir, updateKey: options.updateKey });
} catch (error) {
  const taken = error.code === "EADDRINUSE" ? " (its ports on 127.0.0.1 are taken: is a test run or another stand-in going?)" : "";
  console.error(`The stand-in could not start: ${error.message}${taken}`);
  process.exit(1);
}

// Fresh folders, removed at the end: nothing of a real sign-in is touched.
const home = mkdtempSync(path.join(tmpdir(), "velmora-try-"));
const env = { ...process.env, XDG_DATA_HOME: path.join(home, "data"), XDG_CACHE_HOME: path.join(home, "cache") };
const client = spawn(options.binary, [], { env, stdio: "inherit" });
let ended = false;
const exited = new Promise((resolve) => {
  client.on("error", (error) => {
    console.error(`The client could not start: ${error.message}`);
    ended = true;
    resolve(1);
  });
  client.on("exit", (code, signal) => {
    ended = true;
    resolve(code ?? (signal ? 128 : 1));
  });
});
// A Ctrl+C or a stop reaches the client too; this process only tidies up after it.
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(signal, () => {
    if (!ended) client.kill("SIGTERM");
  });
}

const manual = `sign in with the user "${ME.username}" and the password "${ME.password}"`;
let pageUp = false;
const onPageUp = () => {
  pageUp = true;
  console.log(`The client talks to the stand-in on 127.0.0.1; signing it in as "${ME.username}".`);
};
signIn(createControlClient(), options.binary, env, () => !ended, onPageUp).then(
  (done) => {
    if (done) console.log(`Signed in as "${ME.username}".`);
    else if (!ended) console.log(`The automatic sign-in did not take: ${manual}.`);
  },
  (error) => {
    if (!ended) console.error(`The automatic sign-in failed (${error.message}): ${manual}.`);
  },
);

let status = await exited;
await standin.close();
rmSync(home, { recursive: true, force: true });
// A client that ends at once with status 0 handed its launch to one that
// already runs on this desktop.
if (status === 0 && !pageUp) {
  console.error("A Velmora client already runs on this desktop and was handed this launch: close it, then try again.");
  status = 1;
}
process.exit(status);
