// An update under way when the page dies is not shown as failed: the page
// that comes back follows it to its end, to the relaunch or to the true
// reason it stopped, and a password prompt never opens under a failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { useStandin } from "./standin-hooks.js";
import { launchAttached, newWebProcess } from "./web-process.js";
import { reap, temporaryFolder, waitFor } from "./harness.js";
import { alive, webProcess } from "./recovery-steps.js";
import { INSTALL_FAILED, SCREEN } from "./update-screen.js";

const { control } = useStandin();

const DOWNLOADING = "Загрузка обновления...";
const HELD_MS = 25000;

// Every screen the page shows from now until `until` holds, looked at in turn.
function watchScreens(app, until) {
  const seen = [];
  const done = (async () => {
    while (!(await until())) {
      const screen = await app.session?.execute(SCREEN).catch(() => null);
      if (screen) seen.push(screen);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  return { seen, done };
}

async function killDuringDownload(app) {
  await waitFor("the download step", async () => (await app.session.execute(SCREEN))?.status === DOWNLOADING, {
    timeout: 20000,
  });
  const killed = await webProcess(app);
  process.kill(killed, "SIGKILL");
  await newWebProcess(app, killed, 30000);
  await app.reattach();
  // The page that came back follows the download: it finds the update (its
  // first screen may say only that, until the running download's progress
  // reaches it), then shows the same step, and never a failure.
  const seen = [];
  const screen = await waitFor("the new page at the download step", async () => {
    const now = await app.session.execute(SCREEN);
    if (now) seen.push(now);
    return now?.status === DOWNLOADING && now;
  }, { timeout: 20000 }).catch((error) => {
    throw new Error(`${error.message}; the screens seen: ${JSON.stringify(seen)}`);
  });
  assert.ok(!seen.some((s) => s.alert), JSON.stringify(seen));
  return screen;
}

function assertNeverFailed(app, seen) {
  assert.ok(!seen.some((s) => s.alert), JSON.stringify(seen.filter((s) => s.alert)));
  assert.ok(!/already being installed/.test(app.errors()), app.errors());
}

test("an update downloading when the page dies is followed by the page that comes back, to the new AppImage and the relaunch", async () => {
  const dir = temporaryFolder("velmora-appimage-");
  const image = path.join(dir, "Velmora.AppImage");
  writeFileSync(image, "#!/bin/sh\n# the old version\nexit 0\n", { mode: 0o755 });
  const marker = path.join(dir, "relaunched");
  const pkgDir = temporaryFolder("velmora-package-");
  const newImage = `#!/bin/sh\necho "$$ $*" > '${marker}'\nexec sleep 120\n`;
  writeFileSync(path.join(pkgDir, "Velmora_0.5.4_amd64.AppImage"), newImage, { mode: 0o755 });
  const tarball = path.join(pkgDir, "package.tar.gz");
  execFileSync("tar", ["-czf", tarball, "-C", pkgDir, "Velmora_0.5.4_amd64.AppImage"]);
  await control.setUpdatePackage(tarball);
  // The second half of the package comes 25 s after the first: the page is
  // back well before, even on a busy machine.
  await control.scenario({ updateVersion: "0.5.4", updateDelayMs: HELD_MS });

  const app = await launchAttached({ env: { APPIMAGE: image } });
  let relaunched = null;
  try {
    const screen = await killDuringDownload(app);
    assert.deepEqual(screen.steps, ["Найдено обновление"]);
    assert.equal(screen.status, DOWNLOADING);
    await app.session.screenshot("update-followed-after-death");
    const watch = watchScreens(app, async () => !alive(app.pid));
    // Only a page can ask for the relaunch: the one that came back did.
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    await watch.done;
    assertNeverFailed(app, watch.seen);

    const line = await waitFor("the new version to run", () => existsSync(marker) && readFileSync(marker, "utf8").trim());
    relaunched = Number(line.split(" ")[0]);
    assert.equal(readFileSync(image, "utf8"), newImage, "the AppImage holds the package's AppImage");
    assert.equal(statSync(image).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(dir).sort(), ["Velmora.AppImage", "relaunched"]);
    const updates = await control.log({ host: "update" });
    assert.equal(updates.filter((r) => r.path.endsWith("manifest.json")).length, 1, "the new page did not check again");
    assert.equal(updates.filter((r) => r.path.includes("velmora_0.5.4")).length, 1, "the package was fetched once");
  } finally {
    if (relaunched) await reap([relaunched]);
    await app.quit();
  }
});

test("on the Debian road the page that comes back shows the install while the prompt is open, then its true outcome", async () => {
  // The stand-in for pkexec notes its call and waits, as the prompt does,
  // until the test answers for the user: here, by dismissing it.
  const installer = temporaryFolder("velmora-installer-");
  const program = path.join(installer, "pkexec");
  const called = path.join(installer, "called");
  const answer = path.join(installer, "answer");
  writeFileSync(program, `#!/bin/sh\necho "$$" >> '${called}'\nwhile [ ! -e '${answer}' ]; do sleep 0.05; done\nexit 126\n`, {
    mode: 0o755,
  });
  const file = path.join(temporaryFolder("velmora-package-"), "velmora_0.5.4.deb");
  writeFileSync(file, Buffer.concat([Buffer.from("!<arch>\ndebian-binary   "), Buffer.alloc(64 * 1024, 7)]));
  await control.setUpdatePackage(file);
  await control.scenario({ updateVersion: "0.5.4", updateDelayMs: HELD_MS });

  const tmp = temporaryFolder("velmora-tmp-");
  const app = await launchAttached({ env: { VELMORA_E2E_INSTALLER: program, TMPDIR: tmp } });
  try {
    await killDuringDownload(app);
    const watch = watchScreens(app, async () => existsSync(called));
    await watch.done;
    assertNeverFailed(app, watch.seen);
    // The prompt is open: the screen says the update is being installed.
    const prompting = await waitFor("the install step", async () => {
      const s = await app.session.execute(SCREEN);
      return s?.status === "Установка обновления..." && s;
    });
    assert.ok(prompting.spinner && !prompting.alert);
    assert.deepEqual(prompting.steps, ["Найдено обновление", "Загрузка обновления", "Обновление загружено"]);
    await app.session.screenshot("update-prompt-after-death");

    writeFileSync(answer, "dismissed");
    const failed = await waitFor("the true outcome", async () => {
      const s = await app.session.execute(SCREEN);
      return s?.alert && s;
    });
    assert.equal(failed.status, INSTALL_FAILED);
    assert.deepEqual(failed.steps, ["Найдено обновление", "Загрузка обновления", "Обновление загружено"]);
    assert.ok(/exit status 126/.test(app.errors()), "the installer's refusal reached the new page's console");
    assert.ok(alive(app.pid), "no relaunch");
    assert.equal(readFileSync(called, "utf8").trim().split("\n").length, 1, "one prompt");
  } finally {
    await app.quit();
  }
});
