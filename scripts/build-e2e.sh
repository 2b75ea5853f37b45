#!/usr/bin/env bash
# Builds the end-to-end variant in build-e2e/: every host points at the
# loopback stand-in. Its updates are signed with a key pair of the tests' own
# (build-e2e/keys), whose public key this build trusts.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-e2e/keys
if [[ ! -f build-e2e/keys/update.key ]]; then
  minisign -G -W -p build-e2e/keys/update.pub -s build-e2e/keys/update.key >/dev/null
fi
cmake -S . -B build-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_E2E=ON -DVELMORA_TESTS=OFF -DVELMORA_WERROR=ON \
  -DUPDATE_PUBKEY="$(base64 -w0 build-e2e/keys/update.pub)" >/dev/null
cmake --build build-e2e --target velmora -j"$(nproc)"
