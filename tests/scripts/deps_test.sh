#!/usr/bin/env bash
# The install step of scripts/deps: which dpkg states count as installed, and
# that a machine with everything installed never reaches apt-get.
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

if [ "$failures" -eq 0 ]; then echo "deps: all checks passed"; exit 0; fi
exit 1
