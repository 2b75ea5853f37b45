// The process service's restart: the running instance gives its bus name up,
// starts itself again and ends; the new process is the first instance. When
// the new process cannot be started, the running one stays the first instance.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { E2E_BINARY, alive, childPids, countWindows, launchApp, reap, runToEnd, temporaryFolder, waitFor, windowsOf } from "./harness.js";
import { useStandin } from "./standin-hooks.js";

const { control } = useStandin();

const RELAUNCH_FAILED =
  "Обновление установлено, но перезапустить приложение не удалось. Закройте окно и откройте его снова.";

test("restart starts a new first instance and the old one ends", async () => {
  const app = await launchApp();
  const [oldPid] = await childPids(app.driver.proc.child.pid);
  let newPid = null;
  try {
    assert.ok(oldPid, "the driver started the app");
    // The answer never comes: the process that would send it ends.
    app.session.invoke("plugin:process|restart").catch(() => {});
    await waitFor("the old process to end", () => !alive(oldPid));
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

test("an update whose relaunch the system refuses leaves this client the one instance: a vmra:// link hands over to it", async () => {
  // The client runs as a (stand-in) AppImage; the update's AppImage names an
  // interpreter that does not exist, so it installs but cannot be started.
  const imageDir = temporaryFolder("velmora-appimage-");
  const image = path.join(imageDir, "Velmora.AppImage");
  writeFileSync(image, "#!/bin/sh\nexit 0\n", { mode: 0o755 });
  const pkgDir = temporaryFolder("velmora-package-");
  writeFileSync(path.join(pkgDir, "Velmora_0.5.4_amd64.AppImage"), "#!/nonexistent/velmora-interpreter\n", { mode: 0o755 });
  const tarball = path.join(pkgDir, "package.tar.gz");
  execFileSync("tar", ["-czf", tarball, "-C", pkgDir, "Velmora_0.5.4_amd64.AppImage"]);
  await control.setUpdatePackage(tarball);
  await control.scenario({ updateVersion: "0.5.4" });

  const app = await launchApp({ env: { APPIMAGE: image } });
  try {
    const [pid] = await childPids(app.driver.proc.child.pid);
    assert.ok(pid, "the driver started the app");
    const failure = await waitFor(
      "the refused relaunch on the update screen",
      () => app.session.execute(`return document.querySelector(".update_container_2 [role=alert]")?.textContent ?? null`),
      { timeout: 30000 },
    );
    assert.equal(failure, RELAUNCH_FAILED);
    assert.ok(!(await app.session.exists(".update_container_2 .loader")), "the spinner has stopped");
    await app.session.screenshot("restart-refused");
    assert.ok(alive(pid), "the client still runs");

    // The browser sign-in's hand-back, as the desktop passes it on.
    const before = app.output();
    const second = await app.secondLaunch(["vmra://anime?id=3"]);
    assert.equal(second.code, 0, second.stderr);
    await waitFor("the hand-over line", () => app.output().slice(before.length).includes('"vmra://anime?id=3"'));
    const { stdout } = await runToEnd("xwininfo", ["-root", "-tree"], { env: app.env });
    assert.equal(countWindows("velmora", stdout), 1, "no second window");
    assert.equal((await windowsOf(pid, "velmora", app.env)).length, 1, "the one window is the running client's");
    const manifests = await control.log({ host: "update", path: "pcapp/linux/x86_64/manifest.json" });
    assert.equal(manifests.length, 1, "no second update run");
  } finally {
    await app.quit();
  }
});
