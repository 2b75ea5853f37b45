#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config nodejs npm
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev glib-networking libbrotli-dev nlohmann-json3-dev
  libsodium-dev libarchive-dev libgtest-dev libgmock-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  ca-certificates
)
# The stand-in of run.sh --standin: its certificate, its update signatures and
# a session bus of the client's own.
if [[ "${1:-}" == "--standin" ]]; then
  packages+=(openssl minisign dbus-daemon)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang-format iproute2 util-linux xvfb xauth dbus-daemon dbus-x11 webkit2gtk-driver x11-utils xdotool openbox imagemagick gdb minisign openssl ffmpeg desktop-file-utils lintian)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian; only their commands matter.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The UI toolchain (Vite 8, Vitest 4) needs Node.js 20.19 or newer; Debian 12's
# own nodejs package is older, so say so plainly instead of failing later.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "Node.js $(node --version) is too old: the UI build needs Node.js 20.19 or newer." >&2
  exit 1
fi

# npm ci again only when the lock file changed since the last install.
stamp=node_modules/.velmora-lock
if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
