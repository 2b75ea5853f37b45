#!/usr/bin/env bash
# Builds everything and runs every test: host unit tests (CTest), UI tests
# (Vitest), then the end-to-end suite on the real executable under Xvfb and a
# D-Bus session against the loopback stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh --test

echo "== host build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 120)

echo "== UI type check and unit tests"
npm run --silent typecheck
npm run --silent test:ui

echo "== end-to-end variant"
cmake -S . -B build-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_E2E=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build build-e2e --target velmora -j"$jobs"

echo "== stand-in and end-to-end tests"
rm -rf artifacts && mkdir -p artifacts
export VELMORA_CERT_DIR="$PWD/build-e2e/certs"
bash tests/standin/tls.sh "$VELMORA_CERT_DIR"
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-timeout=180000 tests/standin/ tests/e2e/
