#!/usr/bin/env bash
# crawl_site through the headless host, answer included: a generated static
# site shaped like bench/crawl_site.cpp's (PAGES product pages of about 20 KB,
# 30 links each, robots.txt and a sitemap; served by nginx on ADDRESS, see
# static_site_server.sh) is crawled RUNS times with curl saving the answer
# (its rows are counted), each run in a fresh host. Per run: pages per second (answer
# included), the host's peak resident memory (VmHWM) and its share per row,
# and its RSS half a second and three seconds after the answer;
# then wget's recursive spider over the same site in the same run.
#   bench/crawl_site_host.sh PELLARK_BINARY [PAGES=10000] [RUNS=3] [ADDRESS=127.0.33.10] [CONCURRENCY=32]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1" pages="${2:-10000}" runs="${3:-3}" address="${4:-127.0.33.10}" concurrency="${5:-32}"
source "$here/host_bench_lib.sh"
bench_setup
awk -v pages="$pages" -v address="$address" -v root="$work/root" 'BEGIN {
  srand(42)
  para = " comes in several sizes and colours; this paragraph describes its materials, care and delivery " \
         "in enough words to look like a real product page of an ordinary shop.</p>"
  for (i = 0; i <= pages; i++) {
    n = (i == pages) ? 0 : i
    file = root "/" ((i == pages) ? "index.html" : "p" i ".html")
    html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page " n " of the catalogue</title>" \
           "<meta name=\"description\" content=\"Item " n "\"><meta name=\"viewport\" content=\"width=device-width\">" \
           "<link rel=\"canonical\" href=\"/p" n ".html\"></head><body><h1>Item " n "</h1><nav>"
    for (c = 2 * n + 1; c <= 2 * n + 2; c++)
      if (c < pages) html = html "<a href=\"/p" c ".html\">child " c "</a>"
    for (k = 0; k < 28; k++) {
      t = int(rand() * pages)
      html = html "<a href=\"/p" t ".html\">related " t "</a>"
    }
    html = html "</nav><main>"
    for (p = 0; p < 110; p++) html = html "<p>Item " n para
    html = html "<img src=\"/logo.png\" alt=\"logo\"></main></body></html>"
    print html > file
    close(file)
  }
  print "User-agent: *\nAllow: /\nSitemap: http://" address "/sitemap.xml" > (root "/robots.txt")
  # Written a URL at a time: joining 200,000 of them into one string first
  # takes awk tens of minutes.
  map = root "/sitemap.xml"
  printf "%s", "<?xml version=\"1.0\"?><urlset>" > map
  for (i = 0; i < pages; i++) printf "<url><loc>http://%s/p%d.html</loc></url>", address, i > map
  print "</urlset>" > map
}'
head -c 2048 /dev/zero | tr '\0' 'x' > "$work/root/logo.png"
bench_serve "$address"

now() { date +%s.%N; }
body="{\"startUrl\":\"http://$address/\",\"limit\":0,\"options\":{\"concurrency\":$concurrency},\"liveProjectId\":null}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $pages pages, concurrency $concurrency, $runs runs"
for ((r = 1; r <= runs; r++)); do
  bench_start_host "$binary"
  start_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  t0="$(now)"
  curl -sS -o "$work/answer.json" -X POST -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data "$body" "$url/invoke/crawl_site"
  t1="$(now)"
  peak_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$host_pid/status")"
  sleep 0.5
  half_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  sleep 2.5
  later_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  rows="$(grep -o '"indexability":' "$work/answer.json" | wc -l)"
  bytes="$(stat -c %s "$work/answer.json")"
  [ "$r" -gt 1 ] || echo "answer starts: $(head -c 120 "$work/answer.json")"
  awk -v t0="$t0" -v t1="$t1" -v rows="$rows" -v peak="$peak_kb" -v start="$start_kb" -v bytes="$bytes" -v r="$r" \
    -v half="$half_kb" -v later="$later_kb" 'BEGIN {
    printf "run %d: %d rows in %.2f s = %.0f pages/s; answer %.1f MB; host RSS at start %.1f MB, peak %.1f MB = %.1f KB per row (%.1f KB per row above the start); RSS 0.5 s after the answer %.1f MB, 3 s after %.1f MB\n",
      r, rows, t1 - t0, rows / (t1 - t0), bytes / 1e6, start / 1024, peak / 1024, peak / rows, (peak - start) / rows,
      half / 1024, later / 1024
  }'
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
done

t0="$(now)"
(cd "$work" && wget --spider -r -l inf -q -P "$work/wget" "http://$address/" || true)
t1="$(now)"
awk -v t0="$t0" -v t1="$t1" -v pages="$pages" 'BEGIN {
  printf "wget --spider -r -l inf: %.2f s = %.0f pages/s\n", t1 - t0, pages / (t1 - t0) }'
if command -v wget2 >/dev/null 2>&1; then
  t0="$(now)"
  (cd "$work" && wget2 --spider -r -l inf -q -P "$work/wget2" "http://$address/" || true)
  t1="$(now)"
  awk -v t0="$t0" -v t1="$t1" -v pages="$pages" 'BEGIN {
    printf "wget2 --spider -r -l inf: %.2f s = %.0f pages/s\n", t1 - t0, pages / (t1 - t0) }'
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
