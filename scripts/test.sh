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
# The tests sign update packages with a key pair of their own; the e2e build
# trusts its public key. (Vite refuses a second build of the same project at
# once, so this waits for the first.)
mkdir -p build-e2e/keys
if [[ ! -f build-e2e/keys/update.key ]]; then
  minisign -G -W -p build-e2e/keys/update.pub -s build-e2e/keys/update.key >/dev/null
fi
cmake -S . -B build-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_E2E=ON -DVELMORA_TESTS=OFF -DVELMORA_WERROR=ON \
  -DUPDATE_PUBKEY="$(base64 -w0 build-e2e/keys/update.pub)" >/dev/null
cmake --build build-e2e --target velmora -j"$jobs"

echo "== stand-in and end-to-end tests"
rm -rf artifacts && mkdir -p artifacts
export VELMORA_CERT_DIR="$PWD/build-e2e/certs"
export VELMORA_UPDATE_KEY="$PWD/build-e2e/keys/update.key"
bash tests/standin/tls.sh "$VELMORA_CERT_DIR"
bash tests/e2e/run.sh
