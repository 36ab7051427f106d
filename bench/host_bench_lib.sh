# Shared by the headless-host benches (sourced): a work folder removed on
# exit together with the nginx and the host started from here, and the start
# of a host whose bridge address and token are read from its first line.
#   bench_setup            sets work (folder, with root/ for the site)
#   bench_serve ADDRESS    serves $work/root with nginx on ADDRESS:80, no two
#                          files with the same ETag
#   bench_start_host BIN   sets host_pid, url, token
bench_setup() {
  work="$(mktemp -d)"
  host_pid=""
  trap bench_cleanup EXIT
  mkdir -p "$work/root"
  chmod 755 "$work" "$work/root"  # nginx workers read as another user
}

bench_cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  "$here/static_site_server.sh" stop "$work/nginx" 2>/dev/null || true
  rm -rf "$work"
}

# Every file of the site gets a modification time of its own first. nginx's
# ETag is the file's modification time and size, and wget2's spider reads no
# page whose ETag it has seen already: pages written in the same second with
# the same size would be skipped unread (on the generated sites, most of
# them), and wget2 would be timed for a fraction of the work.
bench_serve() {
  python3 - "$work/root" <<'PY'
import os, sys, time
start = int(time.time()) - 10_000_000
for i, path in enumerate(sorted(os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs)):
    os.utime(path, (start + i, start + i))
PY
  "$here/static_site_server.sh" start "$work/root" "$1" "$work/nginx"
}

bench_start_host() {
  rm -rf "$work/xdg" && mkdir -p "$work/xdg"
  coproc HOST { XDG_DATA_HOME="$work/xdg" ALLOW_PRIVATE_OUTBOUND=true exec "$1" --headless --port 0; }
  host_pid=$HOST_PID
  local first
  read -r first <&"${HOST[0]}"
  url="$(sed -E 's/.*"url":"([^"]*)".*/\1/' <<<"$first")"
  token="$(sed -E 's/.*"token":"([^"]*)".*/\1/' <<<"$first")"
}

# One crawl_site call through a fresh host, measured:
#   bench_crawl_once BIN BODY LABEL
# prints LABEL's line: rows (counted in the answer), wall time from the
# request to the answer's last byte and pages per second, the host's CPU time
# for the call (utime + stime of every thread, from /proc, read half a second
# after the answer so that what the host does after its last byte, such as
# giving memory back, counts too) per 1,000 rows,
# the answer's size, the host's RSS at start and its peak (VmHWM) per row,
# and its RSS half a second and three seconds after the answer.
bench_crawl_once() {
  local binary="$1" body="$2" label="$3" start_kb peak_kb cpu0 cpu1 t0 t1 first rows bytes half_kb later_kb
  bench_start_host "$binary"
  start_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  cpu0="$(bench_cpu_ticks "$host_pid")"
  t0="$(date +%s.%N)"
  first="$(curl -sS -o "$work/answer.json" -w '%{time_starttransfer}' -X POST -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' --data "$body" "$url/invoke/crawl_site")"
  t1="$(date +%s.%N)"
  sleep 0.5
  cpu1="$(bench_cpu_ticks "$host_pid")"
  peak_kb="$(awk '/^VmHWM/ {print $2}' "/proc/$host_pid/status")"
  half_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  sleep 2.5
  later_kb="$(awk '/^VmRSS/ {print $2}' "/proc/$host_pid/status")"
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
  rows="$(grep -o '"indexability":' "$work/answer.json" | wc -l)"
  bytes="$(stat -c %s "$work/answer.json")"
  [ -n "${bench_shown_answer:-}" ] || { echo "answer starts: $(head -c 120 "$work/answer.json")"; bench_shown_answer=1; }
  awk -v t0="$t0" -v t1="$t1" -v first="$first" -v rows="$rows" -v peak="$peak_kb" -v start="$start_kb" \
    -v bytes="$bytes" -v cpu="$((cpu1 - cpu0))" -v hz="$(getconf CLK_TCK)" -v label="$label" \
    -v half="$half_kb" -v later="$later_kb" 'BEGIN {
    printf "%s: %d rows in %.2f s = %.0f pages/s (answer %.1f MB, its first byte after %.2f s); host CPU %.2f s = %.2f CPU-s per 1,000 pages; host RSS at start %.1f MB, peak %.1f MB = %.1f KB per row (%.1f above the start); RSS 0.5 s after the answer %.1f MB, 3 s after %.1f MB\n",
      label, rows, t1 - t0, rows / (t1 - t0), bytes / 1e6, first, cpu / hz, cpu / hz / rows * 1000,
      start / 1024, peak / 1024, peak / rows, (peak - start) / rows, half / 1024, later / 1024
  }'
}

# utime + stime of a process and its threads so far, in clock ticks.
bench_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One recursive spider (wget or wget2, `--spider -r -l inf`) over the site at
# ADDRESS, PAGES pages, measured as a host's crawl is: wall time, pages per
# second and the tool's own CPU time (user + system, from /usr/bin/time) per
# 1,000 pages, with the tool's count of what it fetched (wget2's spider asks
# for every page twice, HEAD then GET).
#   bench_spider_once TOOL ADDRESS PAGES LABEL
bench_spider_once() {
  local tool="$1" address="$2" pages="$3" label="$4" t0 t1
  command -v "$tool" >/dev/null 2>&1 || { echo "$label: $tool not installed"; return 0; }
  rm -rf "${work:?}/$tool"
  t0="$(date +%s.%N)"
  (cd "$work" && /usr/bin/time -f '%U %S' -o "$work/$tool.time" \
    "$tool" --spider -r -l inf -P "$work/$tool" "http://$address/" > "$work/$tool.log" 2>&1 || true)
  t1="$(date +%s.%N)"
  awk -v t0="$t0" -v t1="$t1" -v pages="$pages" -v tool="$tool" -v label="$label" \
    -v cpu="$(tail -n 1 "$work/$tool.time")" -v done="$(grep -h '^Downloaded:' "$work/$tool.log")" 'BEGIN {
    split(cpu, c, " ")
    printf "%s: %s --spider -r -l inf: %.2f s = %.0f pages/s; CPU %.2f s = %.2f CPU-s per 1,000 pages (%s)\n",
      label, tool, t1 - t0, pages / (t1 - t0), c[1] + c[2], (c[1] + c[2]) / pages * 1000, done }'
}

