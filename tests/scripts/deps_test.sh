#!/usr/bin/env bash
# The install step of scripts/deps: which dpkg states count as installed, and
# that a machine with everything installed never reaches apt-get; the page
# build runs only when its inputs or its output changed.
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

if [ "$failures" -eq 0 ]; then echo "deps: all checks passed"; exit 0; fi
exit 1
