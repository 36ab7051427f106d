#!/usr/bin/env bash
# The install step of scripts/deps: which dpkg states count as installed, and
# that a machine with everything installed never reaches apt-get; a Node new
# enough for the page is brought when the one on PATH is older; the page
# build runs only when its inputs or its output changed; Node trusts the
# system's certificate bundle.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
PELLARK_ROOT="$root"
source "$root/scripts/deps"
set +e
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# dpkg-query's "${Status}": want, error flag, state.
while read -r expected status; do
  if pellark_status_is_installed "$status"; then got=yes; else got=no; fi
  [ "$got" = "$expected" ] || fail "'$status' installed=$got, expected $expected"
done <<'TABLE'
yes install ok installed
yes install ok triggers-pending
yes install ok triggers-awaited
yes hold ok installed
no install ok unpacked
no install ok half-configured
no install ok half-installed
no install reinstreq half-installed
no deinstall ok config-files
no unknown ok not-installed
no
TABLE

# Everything this machine has already: apt-get must not run.
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "$@" >> "%s/calls"\n' "$fake" > "$fake/apt-get"
chmod +x "$fake/apt-get"
missing="$(pellark_missing_packages "${PELLARK_PACKAGES[@]}")"
if [ -n "$missing" ]; then
  fail "packages missing on this machine (run scripts/test to install them): $missing"
else
  PATH="$fake:$PATH" pellark_install_deps >/dev/null
  [ ! -e "$fake/calls" ] || fail "apt-get was called with nothing missing: $(cat "$fake/calls")"
fi

# Something missing: apt-get runs, waiting for the dpkg lock, and is told only the missing package.
PELLARK_PACKAGES=(pellark-no-such-package)
PATH="$fake:$PATH" pellark_install_deps >/dev/null
grep -q 'DPkg::Lock::Timeout=.* install .*pellark-no-such-package' "$fake/calls" ||
  fail "apt-get install not called as expected: $(cat "$fake/calls" 2>/dev/null)"
# A failing apt-get fails the install.
printf '#!/bin/sh\nexit 100\n' >"$fake/apt-get"
(PATH="$fake:$PATH" pellark_apt_install pellark-no-such-package >/dev/null) && fail "a failing apt-get passed"

# A long install shows its progress in a few lines: apt-get's totals, and
# counts of the packages downloaded and set up.
progress="$(
  {
    echo "0 upgraded, 120 newly installed, 0 to remove and 0 not upgraded."
    echo "Need to get 400 MB of archives."
    for i in $(seq 120); do echo "Get:$i http://deb.debian.org/debian bookworm/main amd64 p$i 1.0 [10 kB]"; done
    echo "Fetched 400 MB in 50s (8000 kB/s)"
    for i in $(seq 120); do echo "Unpacking p$i (1.0) ..." && echo "Setting up p$i (1.0) ..."; done
  } | pellark_apt_progress
)"
expected="  0 upgraded, 120 newly installed, 0 to remove and 0 not upgraded.
  Need to get 400 MB of archives.
  downloaded 50 packages
  downloaded 100 packages
  downloaded 120 packages
  Fetched 400 MB in 50s (8000 kB/s)
  set up 50 packages
  set up 100 packages
  set up 120 packages"
[ "$progress" = "$expected" ] || fail "install progress: got
$progress"

# The page build: skipped while neither its inputs nor its output changed.
page_root="$(mktemp -d)"
trap 'rm -rf "$fake" "$page_root"' EXIT
mkdir -p "$page_root/ui/src" "$page_root/ui/node_modules" "$page_root/bin"
echo '{}' >"$page_root/ui/package.json"
echo '{}' >"$page_root/ui/package-lock.json"
touch -d '1 hour ago' "$page_root/ui/package-lock.json"
echo '{}' >"$page_root/ui/node_modules/.package-lock.json"
echo 'export const a = 1;' >"$page_root/ui/src/a.ts"
cat >"$page_root/bin/npm" <<'NPM'
#!/bin/sh
echo "$*" >>"$PAGE_ROOT/calls"
[ ! -e "$PAGE_ROOT/fail" ] || exit 1
mkdir -p dist && cat src/a.ts >dist/index.html
NPM
chmod +x "$page_root/bin/npm"
builds() { cat "$page_root/calls" 2>/dev/null | grep -c '^run build' || true; }
page_build() { (PELLARK_ROOT="$page_root" PAGE_ROOT="$page_root" PATH="$page_root/bin:$PATH" pellark_build_page >/dev/null 2>&1); }
while read -r step expected; do
  case "$step" in
    again) ;;
    source) echo 'export const a = 2;' >"$page_root/ui/src/a.ts" ;;
    output) echo 'changed' >"$page_root/ui/dist/index.html" ;;
    vite) export VITE_E2E_TEST_VIEWS=1 ;;
    novite) unset VITE_E2E_TEST_VIEWS ;;
    failing) echo 'export const a = 3;' >"$page_root/ui/src/a.ts"; touch "$page_root/fail" ;;
    mended) rm "$page_root/fail" ;;
  esac
  page_build || true
  [ "$(builds)" = "$expected" ] || fail "page build after '$step': $(builds) builds, expected $expected"
done <<'TABLE'
first 1
again 1
source 2
again 2
output 3
again 3
vite 4
again 4
novite 5
failing 6
again 7
mended 8
again 8
TABLE

# The Node path: with an old Node (or none) first on PATH, the pinned Node
# release and npm are fetched through npm, checked against their digests,
# installed in the cache folder with the Node headers and put first on PATH;
# a cached install is used without fetching; a new enough Node is left alone.
# npm and the registry are stood in for by local tarballs: nothing is fetched.
work="$(mktemp -d)"
trap 'rm -rf "$fake" "$page_root" "$work"' EXIT

# Which versions the page accepts.
mkdir -p "$work/versions"
while read -r version expected; do
  printf '#!/bin/sh\necho %s\n' "$version" >"$work/versions/node"
  chmod +x "$work/versions/node"
  if pellark_node_is_new_enough "$work/versions/node"; then got=yes; else got=no; fi
  [ "$got" = "$expected" ] || fail "Node $version accepted=$got, expected $expected"
done <<'TABLE'
v18.20.4 no
v20.18.3 no
v20.19.0 yes
v20.20.2 yes
v21.0.0 yes
v22.12.0 yes
v100.0.0 yes
v2.19.0 no
20.19.0 no
garbage no
TABLE
pellark_node_is_new_enough "$work/versions/missing" && fail "a missing node was accepted"

# The registry stand-in: the npm packages as tarballs, and an npm whose
# "pack" copies them here, logging each call.
node_package="$(pellark_node_package)"
registry="$work/registry"
mkdir -p "$registry/node/package/bin" "$registry/node/package/include/node" \
  "$registry/npm/package/bin" "$work/old" "$work/new" "$work/tools"
printf '#!/bin/sh\necho v%s\n' "$PELLARK_NODE_VERSION" >"$registry/node/package/bin/node"
echo '/* headers */' >"$registry/node/package/include/node/node_api.h"
printf '#!/usr/bin/env node\n' >"$registry/npm/package/bin/npm-cli.js"
printf '#!/usr/bin/env node\n' >"$registry/npm/package/bin/npx-cli.js"
chmod +x "$registry/node/package/bin/node" "$registry/npm/package/bin/"*
node_tarball="${node_package%@*}-$PELLARK_NODE_VERSION.tgz"
npm_tarball="npm-$PELLARK_NPM_VERSION.tgz"
tar -czf "$registry/$node_tarball" -C "$registry/node" package
tar -czf "$registry/$npm_tarball" -C "$registry/npm" package
PELLARK_NODE_INTEGRITY[$node_package]="$(pellark_integrity "$registry/$node_tarball")"
PELLARK_NODE_INTEGRITY[npm@$PELLARK_NPM_VERSION]="$(pellark_integrity "$registry/$npm_tarball")"
cat >"$work/tools/npm" <<NPM
#!/bin/sh
echo "\$*" >>"$work/npm-calls"
[ "\$1" = pack ] || exit 1
cp "$registry/$node_tarball" "$registry/$npm_tarball" .
NPM
chmod +x "$work/tools/npm"
printf '#!/bin/sh\necho v18.20.4\n' >"$work/old/node"
printf '#!/bin/sh\necho v22.12.0\n' >"$work/new/node"
chmod +x "$work/old/node" "$work/new/node"

# One run of the Node path in a shell of its own, with the folders given
# first on PATH; prints the node it ends with.
node_path() {
  local first="$1"
  (
    export XDG_CACHE_HOME="$work/cache" PATH="$first:$work/tools:$PATH"
    hash -r
    pellark_install_node >/dev/null 2>"$work/stderr" || exit 1
    command -v node
  )
}
pack_calls() { grep -c '^pack' "$work/npm-calls" 2>/dev/null || true; }
home="$(XDG_CACHE_HOME="$work/cache" pellark_node_home)"

# An old Node first on PATH: the pinned release is fetched and used.
got="$(node_path "$work/old")" || fail "the install failed: $(cat "$work/stderr")"
[ "$got" = "$home/bin/node" ] || fail "an old Node first on PATH: ends with '$got', expected $home/bin/node"
grep -qx "pack .*$node_package npm@$PELLARK_NPM_VERSION" "$work/npm-calls" ||
  fail "npm pack not asked for the pinned packages: $(cat "$work/npm-calls" 2>/dev/null)"
[ -f "$home/include/node/node_api.h" ] || fail "the Node headers are not installed"
[ "$(readlink -f "$home/bin/npm")" = "$home/lib/node_modules/npm/bin/npm-cli.js" ] || fail "bin/npm is not the npm installed"
[ "$(ls "$work/cache/pellark")" = "$(basename "$home")" ] || fail "the cache folder holds more than the install: $(ls "$work/cache/pellark")"

# Installed once: a later run (and a script sourcing scripts/deps) uses it
# without fetching again.
got="$(node_path "$work/old")"
[ "$got" = "$home/bin/node" ] && [ "$(pack_calls)" = 1 ] || fail "a cached install: ends with '$got' after $(pack_calls) fetches"
got="$(XDG_CACHE_HOME="$work/cache" PATH="$work/old:$PATH" bash -c 'source "$1/scripts/deps"; command -v node' _ "$root")"
[ "$got" = "$home/bin/node" ] || fail "sourcing scripts/deps with the install cached: node is '$got'"

# A new enough Node first on PATH is kept and nothing is fetched.
got="$(node_path "$work/new")"
[ "$got" = "$work/new/node" ] && [ "$(pack_calls)" = 1 ] || fail "a new enough Node: ends with '$got' after $(pack_calls) fetches"

# A tarball that does not match its digest is refused, and nothing is left
# in the cache.
rm -rf "$work/cache"
PELLARK_NODE_INTEGRITY[npm@$PELLARK_NPM_VERSION]="sha512-AAAA"
node_path "$work/old" >/dev/null && fail "a tarball with another digest was installed"
grep -q "npm@$PELLARK_NPM_VERSION from the npm registry does not match its digest" "$work/stderr" ||
  fail "no clear error for a digest that does not match: $(cat "$work/stderr")"
[ -z "$(ls -A "$work/cache/pellark" 2>/dev/null)" ] || fail "a refused install left files: $(ls -A "$work/cache/pellark")"

# Behind a TLS-inspecting proxy: a server whose certificate comes from a CA
# that only the system's bundle holds. The Node these scripts run reaches it
# once scripts/deps is sourced (without, it is refused); a bundle the caller
# names is kept.
tls="$work/tls"
mkdir -p "$tls"
tls_address=127.0.83.7
tls_port=18543
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=Inspecting proxy CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$tls_address" \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\n' "$tls_address" >"$tls/ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 1 \
  -extfile "$tls/ext" -out "$tls/server.pem" 2>/dev/null
openssl s_server -quiet -www -accept "$tls_address:$tls_port" -cert "$tls/server.pem" -key "$tls/server.key" \
  >/dev/null 2>&1 &
tls_server=$!
trap 'kill "$tls_server" 2>/dev/null; rm -rf "$fake" "$page_root" "$work"' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/$tls_address/$tls_port") 2>/dev/null && break
  sleep 0.05
done
# The answer of one HTTPS request made by the node these scripts end with.
fetch_through() {
  (
    unset NODE_EXTRA_CA_CERTS
    [ -z "${1:-}" ] || export NODE_EXTRA_CA_CERTS="$1"
    PELLARK_SYSTEM_CA_FILE="$tls/ca.pem"
    [ "${2:-}" = plain ] || source "$root/scripts/deps"
    node -e 'require("https").get(process.argv[1], (r) => console.log(r.statusCode)).on("error", (e) => console.log(e.code))' \
      "https://$tls_address:$tls_port/"
  )
}
got="$(fetch_through "" plain)"
[ "$got" != 200 ] || fail "without the system bundle the test server was trusted: the check proves nothing"
got="$(fetch_through)"
[ "$got" = 200 ] || fail "with scripts/deps sourced, node did not trust the system bundle: $got"
cp /dev/null "$tls/empty.pem"
got="$(fetch_through "$tls/empty.pem")"
[ "$got" != 200 ] || fail "a bundle named by the caller was replaced by the system's"

if [ "$failures" -eq 0 ]; then echo "deps: all checks passed"; exit 0; fi
exit 1
