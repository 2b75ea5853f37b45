#!/bin/sh
# Test TLS for the loopback stand-in.
#
#   tls.sh <cert-dir>              CA (trusted system-wide, loopback names only) + server cert
#   tls.sh --untrusted <cert-dir>  a self-signed server cert no trust store knows,
#                                  for tests that the client refuses it
#
# The client verifies certificates against the system trust store exactly as in
# production, so the stand-in must present a chain the system trusts rather than
# the client being told to look away.
#
# VELMORA_E2E_CA_DIR overrides the CA folder and VELMORA_E2E_NO_TRUST=1 skips the
# trust-store installation, so the stand-in's own self-test can run without
# changing the machine.
set -eu

untrusted=0
if [ "${1:-}" = "--untrusted" ]; then
  untrusted=1
  shift
fi
out=${1:?usage: tls.sh [--untrusted] <cert-dir>}
ca_dir=${VELMORA_E2E_CA_DIR:-/var/lib/velmora-e2e}
trust_file=/usr/local/share/ca-certificates/velmora-e2e-ca.crt

mkdir -p "$out"
ext=$(mktemp)
trap 'rm -f "$ext" "$out/server.csr"' EXIT
cat >"$ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

if [ "$untrusted" = 1 ]; then
  # Signed by a throw-away key that is discarded at once: nothing can ever trust it.
  rogue=$(mktemp -d)
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmora e2e rogue CA" \
    -keyout "$rogue/ca.key" -out "$rogue/ca.crt" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$out/server.key" -out "$out/server.csr" 2>/dev/null
  openssl x509 -req -in "$out/server.csr" -CA "$rogue/ca.crt" -CAkey "$rogue/ca.key" \
    -CAcreateserial -days 30 -extfile "$ext" -out "$out/server.crt" 2>/dev/null
  rm -rf "$rogue"
  chmod 600 "$out/server.key"
  echo "$out/server.crt"
  exit 0
fi

# The CA is trusted system-wide, so it may vouch for nothing but the loopback
# stand-in (name constraints) and only for months. One made before these limits,
# or within a server certificate's lifetime of its end, is made anew.
ca_days=180
server_days=30
ca_usable() {
  [ -s "$ca_dir/ca.key" ] && [ -s "$ca_dir/ca.crt" ] &&
    openssl x509 -in "$ca_dir/ca.crt" -noout -ext nameConstraints 2>/dev/null | grep -q "IP:127.0.0.1" &&
    openssl x509 -in "$ca_dir/ca.crt" -noout -checkend $((server_days * 86400)) >/dev/null
}
if ! ca_usable; then
  mkdir -p "$ca_dir"
  chmod 700 "$ca_dir"
  rm -f "$ca_dir/ca.key" "$ca_dir/ca.crt" "$ca_dir/ca.srl"
  (umask 077 && openssl genrsa -out "$ca_dir/ca.key" 2048 2>/dev/null)
  openssl req -x509 -new -key "$ca_dir/ca.key" -days "$ca_days" -subj "/CN=Velmora e2e test CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" \
    -addext "subjectKeyIdentifier=hash" -out "$ca_dir/ca.crt"
fi
chmod 600 "$ca_dir/ca.key"

if [ "${VELMORA_E2E_NO_TRUST:-0}" != 1 ] && ! cmp -s "$ca_dir/ca.crt" "$trust_file"; then
  mkdir -p "$(dirname "$trust_file")"
  cp "$ca_dir/ca.crt" "$trust_file"
  update-ca-certificates >/dev/null
fi

# A fresh server certificate each time: cheap, and it never outlives the CA it names.
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$out/server.key" -out "$out/server.csr" 2>/dev/null
openssl x509 -req -in "$out/server.csr" -CA "$ca_dir/ca.crt" -CAkey "$ca_dir/ca.key" \
  -CAserial "$ca_dir/ca.srl" -CAcreateserial -days "$server_days" -extfile "$ext" -out "$out/server.crt" 2>/dev/null
chmod 600 "$out/server.key"
cp "$ca_dir/ca.crt" "$out/ca.crt"
echo "$out/server.crt"
