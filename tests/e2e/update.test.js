// Self-update in the real window against the stand-in's HTTPS update server:
// no update leaves the client alone; an update shows its steps, replaces the
// (stand-in) AppImage and relaunches; a bad signature or a manifest without
// this platform installs nothing.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { linkSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { childPids, launchApp, reap, temporaryFolder, waitFor } from "./harness.js";
import { useStandin } from "./standin-hooks.js";
import { CURRENT_VERSION } from "../standin/data.js";

const MANIFEST = "pcapp/linux/x86_64/manifest.json";
const { control } = useStandin();
beforeEach(async () => {
  await control.setUpdatePackage(null);
});

// The page's console errors, from the moment this runs.
const RECORD_ERRORS = `
  if (!window.__errors) {
    window.__errors = [];
    const original = console.error.bind(console);
    console.error = (...args) => { window.__errors.push(args.map(String).join(" ")); original(...args); };
  }
  return true;`;

const pageErrors = (app) => app.session.execute("return window.__errors ?? []");

// What the update screen shows: the status line and the finished steps.
const SCREEN = `
  const block = document.querySelector(".auth_container .update_container_2");
  if (!block) return null;
  const lines = [...block.querySelectorAll(".update_container_3")];
  return {
    status: lines[0]?.textContent ?? "",
    spinner: !!lines[0]?.querySelector(".loader"),
    steps: lines.slice(1).map((l) => l.querySelector("p")?.textContent ?? ""),
    logo: !!document.querySelector(".auth_container img.logo"),
  };`;

const updateScreen = (app) => app.session.execute(SCREEN);

// A stand-in AppImage: a regular executable file the client is told it runs from.
function standinAppImage() {
  const dir = temporaryFolder("velmora-appimage-");
  const file = path.join(dir, "Velmora.AppImage");
  writeFileSync(file, "#!/bin/sh\n# the old version\nexit 0\n", { mode: 0o755 });
  return { dir, file, original: readFileSync(file) };
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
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

test("a bad signature stops at the install step and replaces nothing", async () => {
  const image = standinAppImage();
  await control.scenario({ updateVersion: "0.5.4", updateSignature: "bad", updateDelayMs: 1500 });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  const pid = await appPid(app);
  try {
    await app.session.execute(RECORD_ERRORS);
    // Other start-up messages (a host file not written yet) may come first.
    const errors = await waitFor("the refused package", async () => {
      const e = await pageErrors(app);
      return e.some((text) => /failed verification/.test(text)) && e;
    });
    assert.match(errors.join("\n"), /failed verification/);
    const screen = await updateScreen(app);
    assert.equal(screen.status, "Установка обновления...");
    assert.deepEqual(screen.steps, ["Найдено обновление", "Загрузка обновления", "Обновление загружено"]);
    assert.ok(screen.spinner, "the spinner keeps turning: there is no way back");
    await app.session.screenshot("update-installing");

    assert.deepEqual(readFileSync(image.file), image.original, "the AppImage is untouched");
    assert.deepEqual(readdirSync(image.dir), ["Velmora.AppImage"]);
    assert.ok(alive(pid), "no relaunch");
  } finally {
    await app.quit();
  }
});

test("a greater version without this platform is a failed check and the client carries on", async () => {
  const image = standinAppImage();
  await control.scenario({
    updateVersion: "0.5.4",
    updateOmitPlatform: true,
    // Time to start listening to the console before the answer comes.
    rules: [{ host: "update", path: MANIFEST, delayMs: 1500 }],
  });
  const app = await launchApp({ env: { APPIMAGE: image.file } });
  try {
    await app.session.execute(RECORD_ERRORS);
    const get = await manifestAnswered();
    assert.equal(get.status, 200);
    const errors = await waitFor("the failed check", async () => {
      const e = await pageErrors(app).then((all) => all.filter((text) => !text.startsWith("Ошибка загрузки:")));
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
