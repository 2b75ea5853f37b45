#!/usr/bin/env bash
# Builds the client and starts it, talking to the service's real hosts.
#
#   scripts/run.sh             the production build (build/)
#   scripts/run.sh --standin   the end-to-end build against the loopback stand-in, signed in
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--standin" ]]; then
  exec bash scripts/run-standin.sh
fi
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
cmake --build build --target velmora -j"$(nproc)"
exec ./build/velmora "$@"
