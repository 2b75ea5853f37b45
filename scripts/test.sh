#!/usr/bin/env bash
# Builds everything and runs every test: first the UI type check, ESLint and
# the C++ format check, then host unit tests (CTest), UI tests (Vitest), then
# the end-to-end suite on the real executable under Xvfb and a D-Bus session
# against the loopback stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh --test

echo "== UI type check, lint and C++ format"
npm run --silent typecheck
npm run --silent lint
node --test tests/lint/ tests/ui-build/
bash scripts/format.sh --check

echo "== host build and unit tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 120)

echo "== UI unit tests"
npm run --silent test:ui

echo "== end-to-end variant"
# (Vite refuses a second build of the same project at once, so this waits for
# the first.)
bash scripts/build-e2e.sh

echo "== stand-in and end-to-end tests"
rm -rf artifacts && mkdir -p artifacts
export VELMORA_CERT_DIR="$PWD/build-e2e/certs"
export VELMORA_UPDATE_KEY="$PWD/build-e2e/keys/update.key"
bash tests/standin/tls.sh "$VELMORA_CERT_DIR"
bash tests/e2e/run.sh
