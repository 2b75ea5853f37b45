// The C++ include check that the format check runs (scripts/check_includes.sh):
// every way of climbing out of a folder with ".." is refused with its file and
// line, and an include named from a layer's root passes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../scripts/check_includes.sh");

function check(files) {
  const root = mkdtempSync(path.join(tmpdir(), "velmora-includes-"));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
      writeFileSync(path.join(root, name), text);
    }
    const run = spawnSync("bash", [SCRIPT, ...Object.keys(files)], { cwd: root, encoding: "utf8" });
    return { status: run.status, stderr: run.stderr };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const CLIMBING = [
  '#include "../lib/file_store.hpp"',
  '#include "./../lib/file_store.hpp"',
  '#include "../../src/lib/file_store.hpp"',
  '#include "platform/../lib/file_store.hpp"',
  '#include "services/../../lib/file_store.hpp"',
  "#include <../lib/file_store.hpp>",
  "#include <platform/../lib/file_store.hpp>",
  '  #  include "../lib/file_store.hpp"',
  '#include_next "../lib/file_store.hpp"',
  '#include ".."',
];

test("includes: every path with a '..' step is refused, named by file and line", () => {
  const source = ['#include "platform/glob.hpp"', "", ...CLIMBING, ""].join("\n");
  const { status, stderr } = check({ "src/platform/glob.cpp": source });
  assert.equal(status, 1);
  for (const [i, line] of CLIMBING.entries()) {
    assert.ok(stderr.includes(`src/platform/glob.cpp:${i + 3}: ${line.trim()}\n`), `${line}\n${stderr}`);
  }
  assert.ok(!stderr.includes("glob.cpp:1:"), stderr);
  assert.match(stderr, /name the header from its layer's include root/);
});

test("includes: headers named from a root pass, in every file given", () => {
  const { status, stderr } = check({
    "src/lib/run.cpp": '#include "lib/run.hpp"\n#include <gtest/gtest.h>\n#include "platform/services/os.hpp"\n',
    // Dots that are part of a name, and includes that are not code.
    "src/lib/run.hpp": '#include "lib/a..b.hpp"\n#include "lib/..hidden.hpp"\n// #include "../platform/app.hpp"\n',
    "tests/host/run_test.cpp": 'const char* text = "#include \\"../x.hpp\\"";\n',
  });
  assert.equal(stderr, "");
  assert.equal(status, 0);
});

test("includes: the findings of several files are all named", () => {
  const { status, stderr } = check({
    "src/base/utf8.cpp": '#include "base/utf8.hpp"\n#include "../lib/run.hpp"\n',
    "config/context.cpp": '#include "config/context.hpp"\n\n#include "../src/platform/app.hpp"\n',
  });
  assert.equal(status, 1);
  assert.match(stderr, /^src\/base\/utf8\.cpp:2: #include "\.\.\/lib\/run\.hpp"$/m);
  assert.match(stderr, /^config\/context\.cpp:3: #include "\.\.\/src\/platform\/app\.hpp"$/m);
});
