#!/usr/bin/env bash
# crawl_site through the headless host, answer included: a generated static
# site shaped like bench/crawl_site.cpp's (PAGES product pages of about 20 KB,
# 30 links each, robots.txt and a sitemap; served by nginx on ADDRESS, see
# static_site_server.sh) is crawled RUNS times with curl saving the answer
# (its rows are counted), each run in a fresh host and with every binary
# given, in turn (a before and an after build measured interleaved), then
# wget2's spider over the same site. Per crawl: pages per second (answer
# included), the host's CPU per 1,000 pages, its peak resident memory
# (VmHWM) and its share per row, and its RSS half a second and three seconds
# after the answer (see bench_crawl_once in host_bench_lib.sh); per spider
# its pages per second and CPU per 1,000 pages. wget's spider runs once at
# the end.
#   bench/crawl_site_host.sh PELLARK_BINARY [PAGES=10000] [RUNS=3] [ADDRESS=127.0.33.10] [CONCURRENCY=32] [MORE_BINARIES...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binaries=("$1") pages="${2:-10000}" runs="${3:-3}" address="${4:-127.0.33.10}" concurrency="${5:-32}"
binaries+=("${@:6}")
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

body="{\"startUrl\":\"http://$address/\",\"limit\":0,\"options\":{\"concurrency\":$concurrency},\"liveProjectId\":null}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $pages pages, concurrency $concurrency, $runs runs"
for ((r = 1; r <= runs; r++)); do
  for binary in "${binaries[@]}"; do bench_crawl_once "$binary" "$body" "run $r, $binary"; done
  bench_spider_once wget2 "$address" "$pages" "run $r"
done
bench_spider_once wget "$address" "$pages" "once"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
