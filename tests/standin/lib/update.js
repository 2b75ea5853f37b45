// The maker's update server: a manifest for "linux-x86_64" and a package signed
// with minisign. The signing key comes from the tests (generated at run time);
// without one the stand-in makes a throw-away pair so that signatures still exist.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { UPDATE, UPDATE_BASE } from "../data.js";

function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ["pipe", "pipe", "pipe"], ...opts });
}

// Sends `bytes` one a second, for as long as the client stays.
async function trickle(res, bytes) {
  for (let i = 0; i < bytes.length && !res.destroyed; i++) {
    res.write(bytes.subarray(i, i + 1));
    await new Promise((r) => setTimeout(r, 1000));
  }
  if (!res.destroyed) res.end();
}

export class UpdateServer {
  // `secretKey`: path of a minisign secret key; `password`: its password when
  // it has one; `packageFile`: serve this file instead of a generated package.
  constructor({ secretKey, password, packageFile } = {}) {
    if (secretKey && !fs.existsSync(secretKey)) throw new Error(`update key ${secretKey} does not exist`);
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-standin-update-"));
    if (!secretKey) {
      secretKey = path.join(this.work, "throwaway.key");
      run("minisign", ["-G", "-W", "-p", path.join(this.work, "throwaway.pub"), "-s", secretKey]);
    }
    this.secretKey = secretKey;
    this.password = password ?? "";
    this.packageFile = packageFile ?? null;
    this.cache = new Map(); // version → { bytes, good, bad }
  }

  close() {
    fs.rmSync(this.work, { recursive: true, force: true });
  }

  setPackageFile(file) {
    this.packageFile = file;
    this.cache.clear();
  }

  packageName(version) {
    return `velmora_${version}_amd64.AppImage.tar.gz`;
  }

  sign(file, comment) {
    const sig = `${file}.minisig`;
    fs.rmSync(sig, { force: true });
    run("minisign", ["-S", "-s", this.secretKey, "-m", file, "-x", sig, "-t", comment],
      { input: this.password ? this.password + "\n" : "" });
    return Buffer.from(fs.readFileSync(sig)).toString("base64");
  }

  // The package of one version with a matching and a non-matching signature.
  build(version) {
    if (this.cache.has(version)) return this.cache.get(version);
    const dir = fs.mkdtempSync(path.join(this.work, "pkg-"));
    const file = path.join(dir, this.packageName(version));
    if (this.packageFile) {
      fs.copyFileSync(this.packageFile, file);
    } else {
      // An AppImage stand-in inside a gzip-compressed tar, the form the updater
      // expects for a client that is not installed as a Debian package.
      const appimage = `Velmora_${version}_amd64.AppImage`;
      fs.writeFileSync(path.join(dir, appimage), `#!/bin/sh\necho "Velmora ${version}"\n`, { mode: 0o755 });
      run("tar", ["-czf", file, "-C", dir, appimage]);
    }
    const good = this.sign(file, `velmora ${version}`);
    // A real signature, but of other bytes: it must not verify the package.
    const other = path.join(dir, "other.bin");
    fs.writeFileSync(other, Buffer.concat([fs.readFileSync(file), Buffer.from("tampered")]));
    const bad = this.sign(other, `velmora ${version}`);
    const entry = { bytes: fs.readFileSync(file), good, bad };
    this.cache.set(version, entry);
    return entry;
  }

  manifest(scenario) {
    const version = scenario.updateVersion;
    const pkg = this.build(version);
    const platforms = {};
    if (!scenario.updateOmitPlatform) {
      platforms[UPDATE.platform] = {
        url: `${UPDATE_BASE}/pcapp/linux/x86_64/${this.packageName(version)}`,
        signature: scenario.updateSignature === "bad" ? pkg.bad : pkg.good,
      };
    }
    return { version, notes: UPDATE.notes, pub_date: UPDATE.pubDate, platforms };
  }

  handler(state) {
    return async (ctx) => {
      if (ctx.method !== "GET") return;
      const { scenario } = state;
      if ("/" + ctx.path === UPDATE.manifestPath) {
        if (scenario.updateStatus === 204) {
          ctx.res.writeHead(204);
          return ctx.res.end();
        }
        if (scenario.updateStatus != null) return ctx.json(scenario.updateStatus, { error: "scenario" });
        if (scenario.updateTrickle === "manifest") {
          const body = Buffer.from(JSON.stringify(this.manifest(scenario)));
          ctx.res.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
          return trickle(ctx.res, body);
        }
        return ctx.json(200, this.manifest(scenario));
      }
      const m = /^pcapp\/linux\/x86_64\/velmora_(.+)_amd64\.AppImage\.tar\.gz$/.exec(ctx.path);
      if (!m) return;
      const { bytes } = this.build(m[1]);
      const headers = { "Content-Type": "application/octet-stream" };
      if (!scenario.updateChunked) headers["Content-Length"] = bytes.length;
      ctx.res.writeHead(200, headers);
      if (scenario.updateTrickle === "package") return trickle(ctx.res, bytes);
      // Half now, half after the pause: the client has started its download and
      // shows the downloading step meanwhile.
      const half = Math.ceil(bytes.length / 2);
      ctx.res.write(bytes.subarray(0, half));
      if (scenario.updateDelayMs) await new Promise((r) => setTimeout(r, scenario.updateDelayMs));
      ctx.res.end(bytes.subarray(half));
    };
  }
}
