// Self-update in the real window against the stand-in's HTTPS update server:
// no update leaves the client alone; an update shows its steps, replaces the
// (stand-in) AppImage and relaunches; a bad signature or a manifest without
// this platform installs nothing; a failed install says so; and what a stopped
// install left behind is gone at the next start.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { linkSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { alive, childPids, launchApp, reap, temporaryFolder, waitFor } from "./harness.js";
import { INSTALL_FAILED, updateScreen } from "./update-screen.js";
import { useStandin } from "./standin-hooks.js";
import { CURRENT_VERSION } from "../standin/data.js";

const MANIFEST = "pcapp/linux/x86_64/manifest.json";
const { control } = useStandin();
beforeEach(async () => {
  await control.setUpdatePackage(null);
});

// The page's console errors, from its first line on: under automation the
// end-to-end build writes the console to standard error, which reaches us
// through the driver as "<script>:<line>:<column>: CONSOLE ERROR <text>".
const pageErrors = (app) =>
  app.driver.proc.err.split("\n").flatMap((line) => {
    const error = / CONSOLE ERROR (.*)$/.exec(line);
    return error ? [error[1]] : [];
  });

// Waits for the update screen to say that the update was not installed, with
// its spinner stopped, the steps reached still listed and no way back.
async function assertNotInstalled(app, steps, { timeout } = {}) {
  const screen = await waitFor(
    "the failure on the update screen",
    async () => {
      const s = await updateScreen(app);
      return s?.alert && s;
    },
    { timeout },
  );
  assert.equal(screen.status, INSTALL_FAILED);
  assert.ok(!screen.spinner, "the spinner has stopped");
  assert.deepEqual(screen.steps, steps);
  assert.ok(!(await app.session.exists(".navigation")), "there is no way back to the content");
}

// A stand-in for pkexec and its password prompt, which the end-to-end build
// runs in its place on the Debian road: it keeps what it was given and notes
// how it was called ("<pid> <arguments>"), then answers as told.
function standinInstaller(then) {
  const dir = temporaryFolder("velmora-installer-");
  const program = path.join(dir, "pkexec");
  const called = path.join(dir, "called");
  const given = path.join(dir, "given.deb");
  writeFileSync(program, `#!/bin/sh\ncp "$3" '${given}'\necho "$$ $*" > '${called}.part'\nmv '${called}.part' '${called}'\n${then}\n`, {
    mode: 0o755,
  });
  // The installer's temporary folder, where the package waits for it.
  const tmp = temporaryFolder("velmora-tmp-");
  return { program, called, given, tmp, env: { VELMORA_E2E_INSTALLER: program, TMPDIR: tmp } };
}

// The client's own folders in a temporary folder (WebKit may keep files there too).
const updateFolders = (dir) => readdirSync(dir).filter((name) => name.startsWith("velmora-update-"));

// The package the stand-in serves for 0.5.4, as a file of the test's.
async function servedPackage() {
  const dir = temporaryFolder("velmora-package-");
  const file = path.join(dir, "velmora_0.5.4.deb");
  writeFileSync(file, Buffer.concat([Buffer.from("!<arch>\ndebian-binary   "), Buffer.alloc(64 * 1024, 7)]));
  await control.setUpdatePackage(file);
  return readFileSync(file);
}

// A stand-in AppImage: a regular executable file the client is told it runs from.
function standinAppImage() {
  const dir = temporaryFolder("velmora-appimage-");
  const file = path.join(dir, "Velmora.AppImage");
  writeFileSync(file, "#!/bin/sh\n# the old version\nexit 0\n", { mode: 0o755 });
  return { dir, file, original: readFileSync(file) };
}

async function appPid(app) {
  const [pid] = await childPids(app.driver.proc.child.pid);
  assert.ok(pid, "the driver started the app");
  return pid;
}

// The stand-in records a request when it arrives; its status once answered.
function manifestAnswered() {
  return waitFor("the manifest request to be answered", async () => {
    const [get] = await control.log({ host: "update", method: "GET", path: MANIFEST });
    return get?.status !== undefined && get;
  });
}

async function signInAndSwitchPage(app) {
  const { accessToken, refreshToken } = await control.tokens();
  await app.signIn(accessToken, refreshToken);
  await app.session.waitForSelector(".page.fs .nav-user-info-username", 20000);
  await app.session.execute(
    `[...document.querySelectorAll(".navigation-button")].find((b) => b.textContent.includes("Поиск")).click();`,
  );
  await waitFor("the search page", () =>
    app.session.execute(`return document.querySelector(".navigation-button.active")?.textContent.includes("Поиск")`),
  );
}

test("no update (equal version or 204) leaves the client usable", async () => {
  for (const scenario of [{ updateVersion: CURRENT_VERSION }, { updateStatus: 204 }]) {
    await control.reset();
    await control.scenario(scenario);
    const app = await launchApp();
    try {
      const get = await manifestAnswered();
      assert.equal(get.status, scenario.updateStatus ?? 200);
      assert.equal(get.headers.accept, "application/json");
      await signInAndSwitchPage(app);
      assert.equal(await updateScreen(app), null, JSON.stringify(scenario));
      assert.equal((await control.log({ host: "update" })).length, 1, "nothing but the manifest was asked for");
    } finally {
      await app.quit();
    }
  }
});

test("an update shows its download, replaces the AppImage with the package's and relaunches", async () => {
  const image = standinAppImage();
  // The package's AppImage says where it ran, with which arguments, and stays up.
  const marker = path.join(image.dir, "relaunched");
  const pkgDir = temporaryFolder("velmora-package-");
  const newImage = `#!/bin/sh\necho "$$ $*" > '${marker}'\nexec sleep 120\n`;
  writeFileSync(path.join(pkgDir, "Velmora_0.5.4_amd64.AppImage"), newImage, { mode: 0o755 });
  const tarball = path.join(pkgDir, "package.tar.gz");
  execFileSync("tar", ["-czf", tarball, "-C", pkgDir, "Velmora_0.5.4_amd64.AppImage"]);
  await control.setUpdatePackage(tarball);
  await control.scenario({ updateVersion: "0.5.4", updateDelayMs: 4000 });

  const app = await launchApp({ env: { APPIMAGE: image.file } });
  const oldPid = await appPid(app);
  let newPid = null;
  try {
    // During the pause in the middle of the package, one step is done.
    const downloading = await waitFor("the download step", async () => {
      const s = await updateScreen(app);
      return s?.status === "Загрузка обновления..." && s;
    });
    assert.deepEqual(downloading.steps, ["Найдено обновление"]);
    assert.ok(downloading.logo);
    assert.ok(!(await app.session.exists(".navigation")), "the content is gone");
    await app.session.screenshot("update-downloading");

    await waitFor("the old process to end", () => !alive(oldPid), { timeout: 20000 });
    const line = await waitFor("the new version to run", () => existsSync(marker) && readFileSync(marker, "utf8").trim());
    const [pid, ...args] = line.split(" ");
    newPid = Number(pid);
    assert.ok(alive(newPid), "the relaunched process runs");
    assert.ok(args.includes("--automation"), `relaunched with the same arguments: ${line}`);

    assert.equal(readFileSync(image.file, "utf8"), newImage, "the AppImage holds the package's AppImage");
    assert.equal(statSync(image.file).mode & 0o777, 0o755, "and is executable");
    assert.deepEqual(readdirSync(image.dir).sort(), ["Velmora.AppImage", "relaunched"], "nothing left beside it");

    const [download] = await control.log({ host: "update", path: "pcapp/linux/x86_64/velmora_0.5.4" });
    assert.equal(download.headers.accept, "application/octet-stream");
  } finally {
    if (newPid) await reap([newPid]);
    await app.quit();
  }
});

test("a bad signature says the update was not installed and replaces nothing", async () => {
  const image = standinAppImage();
  await control.scenario({ updateVersion: "0.5.4", updateSignature: "bad" });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  const pid = await appPid(app);
  try {
    // Other start-up messages (a host file not written yet) may come first.
    const errors = await waitFor("the refused package", async () => {
      const e = pageErrors(app);
      return e.some((text) => /failed verification/.test(text)) && e;
    });
    assert.match(errors.join("\n"), /failed verification/);
    await assertNotInstalled(app, ["Найдено обновление", "Загрузка обновления", "Обновление загружено"]);
    await app.session.screenshot("update-not-installed");

    assert.deepEqual(readFileSync(image.file), image.original, "the AppImage is untouched");
    assert.deepEqual(readdirSync(image.dir), ["Velmora.AppImage"]);
    assert.ok(alive(pid), "no relaunch");
  } finally {
    await app.quit();
  }
});

test("a dismissed password prompt says the update was not installed and leaves no package behind", async () => {
  const installer = standinInstaller("exit 126");
  const bytes = await servedPackage();
  await control.scenario({ updateVersion: "0.5.4" });
  const app = await launchApp({ env: installer.env });
  const pid = await appPid(app);
  try {
    await assertNotInstalled(app, ["Найдено обновление", "Загрузка обновления", "Обновление загружено"]);
    await waitFor("the installer's refusal on the console", () => pageErrors(app).some((e) => /exit status 126/.test(e)));
    await app.session.screenshot("update-prompt-dismissed");

    // The installer was offered the verified package from a private folder, which is gone now.
    const [, ...args] = readFileSync(installer.called, "utf8").trim().split(" ");
    assert.deepEqual(args.slice(0, 2), ["/usr/bin/dpkg", "-i"]);
    assert.match(args[2], new RegExp(`^${installer.tmp}/velmora-update-\\w{6}/velmora-update\\.deb$`));
    assert.deepEqual(readFileSync(installer.given), bytes);
    assert.deepEqual(updateFolders(installer.tmp), []);
    assert.ok(alive(pid), "no relaunch");
  } finally {
    await app.quit();
  }
});

test("a package left at the password prompt by a killed client is gone after the next start", async () => {
  const installer = standinInstaller("exec sleep 120");
  const bytes = await servedPackage();
  await control.scenario({ updateVersion: "0.5.4" });
  // The stand-in prompt outlives the client it was started by: it ends with the test.
  const prompts = [];
  try {
    const app = await launchApp({ env: installer.env });
    try {
      const line = await waitFor("the password prompt", () => existsSync(installer.called) && readFileSync(installer.called, "utf8"));
      prompts.push(Number(line.split(" ")[0]));
      const pkg = line.trim().split(" ").at(-1);
      const client = await appPid(app);
      process.kill(client, "SIGKILL");
      await waitFor("the client to end", () => !alive(client));
      assert.deepEqual(readFileSync(pkg), bytes, "the kill left the package behind");
    } finally {
      await app.quit();
    }

    // The next start, with the orphaned prompt still open, clears it.
    await control.scenario({ updateVersion: CURRENT_VERSION });
    const next = await launchApp({ env: installer.env });
    try {
      await waitFor("the left package to go", () => updateFolders(installer.tmp).length === 0, { timeout: 20000 });
      assert.equal(await updateScreen(next), null);
    } finally {
      await next.quit();
    }
  } finally {
    await reap(prompts);
  }
});

// The transport's own limits: 30 s for a whole manifest, 64 KiB in any 30 s
// for a package. A byte a second never falls silent long enough for an idle limit.
test("a manifest that trickles in is a failed check and the client carries on", async () => {
  await control.scenario({ updateVersion: "0.5.4", updateTrickle: "manifest" });
  const app = await launchApp();
  try {
    const [error] = await waitFor(
      "the check to give up",
      () => {
        const e = pageErrors(app).filter((text) => text.startsWith("ch "));
        return e.length > 0 && e;
      },
      { timeout: 60000 },
    );
    assert.match(error, /took longer than 30 s/);
    await signInAndSwitchPage(app);
    assert.equal(await updateScreen(app), null);
    assert.equal((await control.log({ host: "update" })).length, 1, "no package was asked for");
  } finally {
    await app.quit();
  }
});

test("a package that trickles in says the update was not installed", async () => {
  const image = standinAppImage();
  await control.scenario({ updateVersion: "0.5.4", updateTrickle: "package" });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  try {
    const downloading = await waitFor("the download step", async () => {
      const s = await updateScreen(app);
      return s?.status === "Загрузка обновления..." && s;
    });
    assert.ok(downloading.spinner);
    await assertNotInstalled(app, ["Найдено обновление"], { timeout: 60000 });
    await waitFor("the reason on the console", () => pageErrors(app).some((e) => /fewer than 65536 bytes in 30 s/.test(e)));
    assert.deepEqual(readFileSync(image.file), image.original, "the AppImage is untouched");
  } finally {
    await app.quit();
  }
});

test("a greater version without this platform is a failed check and the client carries on", async () => {
  const image = standinAppImage();
  await control.scenario({ updateVersion: "0.5.4", updateOmitPlatform: true });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  try {
    const get = await manifestAnswered();
    assert.equal(get.status, 200);
    const errors = await waitFor("the failed check", async () => {
      const e = pageErrors(app).filter((text) => !text.startsWith("Ошибка загрузки:"));
      return e.length > 0 && e;
    });
    assert.match(errors[0], /^ch .*linux-x86_64/);
    await signInAndSwitchPage(app);
    assert.equal(await updateScreen(app), null);
    assert.equal((await control.log({ host: "update" })).length, 1, "no package was downloaded");
    assert.deepEqual(readFileSync(image.file), image.original);
  } finally {
    await app.quit();
  }
});

test("what an interrupted install left beside the AppImage is gone after the next start", async () => {
  const image = standinAppImage();
  // A kill half-way through the write: the old image's second name and part of the new one.
  const left = path.join(image.dir, ".velmora-update-Ab12Cd");
  mkdirSync(left, { mode: 0o700 });
  linkSync(image.file, path.join(left, "current_app.AppImage"));
  writeFileSync(path.join(left, "new.AppImage"), "#!/bin/sh\n# the first part of the new ver", { mode: 0o755 });
  await control.scenario({ updateVersion: CURRENT_VERSION });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  try {
    await waitFor("the leftover to go", () => !existsSync(left), { timeout: 20000 });
    assert.deepEqual(readdirSync(image.dir), ["Velmora.AppImage"]);
    assert.deepEqual(readFileSync(image.file), image.original, "the AppImage is untouched");
  } finally {
    await app.quit();
  }
});

test("a manifest past its limit is a failed check and the client carries on", async () => {
  const image = standinAppImage();
  // A greater version with this platform: read whole, it would be an update.
  const huge = {
    version: "0.5.4",
    notes: "Исправления. ".repeat(100_000),
    platforms: { "linux-x86_64": { url: "https://127.0.0.1/never", signature: "c2ln" } },
  };
  await control.scenario({ rules: [{ host: "update", path: MANIFEST, json: huge }] });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  try {
    const get = await manifestAnswered();
    assert.equal(get.status, 200);
    await signInAndSwitchPage(app);
    assert.equal(await updateScreen(app), null, "no update screen");
    assert.equal((await control.log({ host: "update" })).length, 1, "no package was asked for");
    assert.deepEqual(readFileSync(image.file), image.original);
  } finally {
    await app.quit();
  }
});
