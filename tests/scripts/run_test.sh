#!/usr/bin/env bash
# scripts/run while another Pellark runs on the same data folder: refused at
# once with a clear message, before it installs or builds anything and with
# the running instance's logs left as they are.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
app="$data/com.orvantis.pellark"
mkdir -p "$app"
echo "gateway: the running instance's lines" >"$app/gateway.log"
echo "listening on 127.0.0.1:18081" >"$app/renderer.log"

# The running instance: its lock on the data folder, held here as the
# program holds it.
exec {lock}>"$app/.pellark.lock"
flock -n "$lock" || fail "could not take the lock for the test"

out="$(XDG_DATA_HOME="$data" HOME="$data" timeout 20 "$root/scripts/run" 2>&1)"
code=$?
[ "$code" -eq 1 ] || fail "scripts/run exited $code, expected 1: $out"
grep -q "Another Pellark is already running with the data folder $app; close it before starting a new one" <<<"$out" ||
  fail "no clear refusal: $out"
grep -q "installing\|building" <<<"$out" && fail "it went on to install or build: $out"
[ "$(cat "$app/gateway.log")" = "gateway: the running instance's lines" ] || fail "gateway.log changed: $(cat "$app/gateway.log")"
[ "$(cat "$app/renderer.log")" = "listening on 127.0.0.1:18081" ] || fail "renderer.log changed: $(cat "$app/renderer.log")"

[ "$failures" -eq 0 ] && echo "run_test: all passed"
exit "$failures"
