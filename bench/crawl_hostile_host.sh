#!/usr/bin/env bash
# crawl_site through the headless host over a site of hostile pages: a start
# page linking to one megabyte each of the listing shapes that leave a
# formatting element open per item (bench/hostile_pages.cpp's), served by
# nginx on ADDRESS, crawled RUNS times, each in a fresh host. The host's
# peak resident memory shows what the pages in flight cost together (see
# bench_crawl_once in host_bench_lib.sh); a plain page of links of the same
# size is crawled alone for comparison.
#   bench/crawl_hostile_host.sh PELLARK_BINARY [RUNS=3] [ADDRESS=127.0.82.10] [MORE_BINARIES...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binaries=("$1") runs="${2:-3}" address="${3:-127.0.82.10}"
binaries+=("${@:4}")
source "$here/host_bench_lib.sh"
bench_setup
python3 - "$work/root" <<'PY'
import os, sys
root = sys.argv[1]
shapes = {
    "bold-in-divs": ("", "<div><b id=b%d>t%d</div>", ""),
    "font-paragraphs": ("", "<p><font color=%d>para %d</p>", ""),
    "shop": ("<ul>", '<li class=product><a href=/item%d>Item %d</a> <strong id="price-%d">%d.99 EUR</li>',
             "</ul><p><a href=/page2>Next</a>"),
    "reopened-links": ("", "<p><b id=r%d><a href=/r%d>x%d</p>", ""),
    "plain": ("", "<p><a href=/p%d>link %d</a></p>", ""),
}
for name, (before, item, after) in shapes.items():
    parts, size, i = [before], len(before), 0
    while size < 1 << 20:
        piece = item.replace("%d", str(i))
        parts.append(piece)
        size += len(piece)
        i += 1
    # Item links lead nowhere: only the pages themselves are crawled.
    text = "".join(parts).replace("href=/", "href=/none/") + after.replace("href=/", "href=/none/")
    with open(os.path.join(root, name + ".html"), "w") as f:
        f.write("<!doctype html><title>" + name + "</title>" + text)
links = "".join(f'<a href="/{name}.html">{name}</a>' for name in shapes if name != "plain")
with open(os.path.join(root, "index.html"), "w") as f:
    f.write("<!doctype html><title>hostile</title>" + links)
with open(os.path.join(root, "alone.html"), "w") as f:
    f.write('<!doctype html><title>alone</title><a href="/plain.html">plain</a>')
PY
bench_serve "$address"

# Only the pages themselves: the links they hold are not followed.
crawl_body() {
  echo "{\"startUrl\":\"http://$address/$1\",\"limit\":0,\"options\":{\"concurrency\":8,\"maxDepth\":1,\"respectRobots\":false},\"liveProjectId\":null}"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs"
for ((r = 1; r <= runs; r++)); do
  for binary in "${binaries[@]}"; do
    bench_crawl_once "$binary" "$(crawl_body index.html)" "run $r, four hostile pages, $binary"
    bench_crawl_once "$binary" "$(crawl_body alone.html)" "run $r, one plain page, $binary"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
