#!/usr/bin/env bash
# Runs the client against the loopback stand-in of the service (tests/standin)
# instead of the real hosts, signed in as the stand-in's test account, so that
# every screen can be tried without the service. The stand-in stops when the
# client's window closes. Started by `scripts/run.sh --standin`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --standin
bash scripts/build-e2e.sh

# The client checks TLS exactly as in production, so the stand-in presents a
# certificate of the tests' own authority, which the system trusts for
# 127.0.0.1 and localhost only (see the README for how to remove it).
certs=build-e2e/certs
if [[ $(id -u) -eq 0 ]]; then
  bash tests/standin/tls.sh "$certs" >/dev/null
else
  sudo bash tests/standin/tls.sh "$certs" >/dev/null
  sudo chown -R "$(id -u):$(id -g)" "$certs"
fi

# The sign-in reaches the client the way the desktop hands links over, on the
# session bus; where there is none (a bare X server), it gets one of its own.
launch=(node tests/standin/try-client.js --binary build-e2e/velmora --cert-dir "$certs"
  --update-key build-e2e/keys/update.key)
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && ! -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus" ]]; then
  launch=(dbus-run-session -- "${launch[@]}")
fi
exec "${launch[@]}"
