#!/usr/bin/env bash
# Resident memory of the headless host over repeated crawl_site calls: a
# generated static site (PAGES pages of about 20 KB, served by nginx on
# ADDRESS, see static_site_server.sh) is crawled CALLS times through the
# bridge, and the host's VmRSS is printed after each call.
#   bench/crawl_site_rss.sh PELLARK_BINARY [PAGES=3000] [CALLS=10] [ADDRESS=127.0.26.40]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1" pages="${2:-3000}" calls="${3:-10}" address="${4:-127.0.26.40}"
source "$here/host_bench_lib.sh"
bench_setup
filler="$(head -c 16000 /dev/zero | tr '\0' 'w')"
for ((i = 0; i < pages; i++)); do
  {
    printf '<!doctype html><html lang="en"><head><title>Page %d</title></head><body><h1>Page %d</h1>' "$i" "$i"
    for k in 1 2 3 4 5 6 7 8 9 10; do printf '<a href="/p%d.html">n</a>' $(((i * 10 + k) % pages)); done
    printf '<p>%s</p><img src="/logo.png" alt="l"></body></html>' "$filler"
  } > "$work/root/p$i.html"
done
cp "$work/root/p0.html" "$work/root/index.html"
bench_serve "$address"
bench_start_host "$binary"
rss() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$host_pid/status"; }
echo "host RSS at start: $(rss) MiB"
for ((c = 1; c <= calls; c++)); do
  answer="$(curl -sS -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data "{\"startUrl\":\"http://$address/\",\"limit\":0,\"options\":null,\"liveProjectId\":null}" \
    "$url/invoke/crawl_site")"
  rows="$(grep -o "\"url\":" <<<"$answer" | wc -l)"
  [ "$c" -gt 1 ] || echo "first answer: ${answer:0:200}"
  echo "call $c: $rows rows, host RSS $(rss) MiB"
done
