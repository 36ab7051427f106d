#!/usr/bin/env bash
# Makes the local TLS material of the gateway stand-in in DIR:
#   ca.pem       the local CA that clients trust (PELLARK_GATEWAY_CA_FILE)
#   server.pem   the server certificate for 127.0.0.1, localhost and any
#                further IP addresses given after DIR
#   server.key   its private key (mode 0600)
#   server.spki  base64 SHA-256 of the server's public key, for Chromium's
#                --ignore-certificate-errors-spki-list
# The CA's private key never leaves a temporary folder and is deleted once the
# certificate is signed, so nothing else can ever be issued under that CA.
# ca.pem is written last: its presence means the set is complete.
set -euo pipefail
dir="${1:?usage: make-tls.sh DIR [IP...]}"
shift
umask 077
mkdir -p "$dir"
tmp="$(mktemp -d "$dir/.make.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

sans="IP:127.0.0.1,DNS:localhost"
for ip in "$@"; do sans+=",IP:$ip"; done

quiet() { "$@" 2>"$tmp/err" || { cat "$tmp/err" >&2; return 1; }; }

quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 3650 -subj "/CN=Pellark local gateway CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" -addext "keyUsage=critical,keyCertSign,cRLSign"
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" -subj "/CN=127.0.0.1"
printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
  "$sans" >"$tmp/ext.cnf"
quiet openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
  -set_serial "0x$(openssl rand -hex 15)" -days 825 -sha256 -extfile "$tmp/ext.cnf" -out "$tmp/server.pem"
openssl x509 -in "$tmp/server.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64 >"$tmp/server.spki"

chmod 600 "$tmp/server.key"
chmod 644 "$tmp/server.pem" "$tmp/server.spki" "$tmp/ca.pem"
rm -f "$dir/ca.pem"
mv -f "$tmp/server.key" "$tmp/server.pem" "$tmp/server.spki" "$dir/"
mv -f "$tmp/ca.pem" "$dir/ca.pem"
