#!/usr/bin/env bash
# save_crawl of ROWS rows of the realistic site (bench/realistic_site.hpp)
# through the headless host, then the host's memory afterwards and its
# start-up over the stored crawl.
#   bench/save_crawl_host.sh PELLARK_BINARY BENCH_REALISTIC_SITE [ROWS=100000] [RUNS=2]
# Per run: a fresh host and data folder; first the same body to a command
# that reads no argument, as a bytes payload and as JSON (the host's own
# CPU time for reading, and checking, the body, against curl's wall time);
# then the body's size and the time curl took to send it to save_crawl and
# get the answer; the host's VmRSS idle, right after the answer, 3 s and
# 15 s later, and its VmHWM. Then the host is stopped and started
# again on the same folder, first with the crawl alone, then with a finished
# job whose live rows are the same rows: the time from starting the process
# to its first line (ready) and to the first answer of list_crawl_views
# (sent from bash, no client start-up counted), three times each, and on an
# empty folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1" generator="$2" rows="${3:-100000}" runs="${4:-2}"
source "$here/host_bench_lib.sh"
bench_setup
body="$work/save_crawl.json"
"$generator" write-save-body "$body" "$rows"
echo "body: $(stat -c %s "$body") bytes, $rows rows; load $(cut -d' ' -f1-3 /proc/loadavg)"

status() { awk -v k="$1" '$1 == k":" {printf "%.0f", $2 / 1024}' "/proc/$host_pid/status"; }

start_on() {  # DATA_FOLDER: starts a host on it, sets host_pid, url, token
  coproc HOST { XDG_DATA_HOME="$1" ALLOW_PRIVATE_OUTBOUND=true exec "$binary" --headless --port 0; }
  host_pid=$HOST_PID
  local first
  read -r first <&"${HOST[0]}"
  url="$(sed -E 's/.*"url":"([^"]*)".*/\1/' <<<"$first")"
  token="$(sed -E 's/.*"token":"([^"]*)".*/\1/' <<<"$first")"
}
cpu_ms() { awk '{print ($14 + $15) * 10}' "/proc/$host_pid/stat"; }  # utime + stime, 100 ticks a second
stop_host() { kill "$host_pid"; wait "$host_pid" 2>/dev/null || true; host_pid=""; }
invoke() {  # COMMAND BODY...: curl's time_total
  curl -sS -o "$work/answer" -w '%{time_total}' -X POST -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' "${@:2}" "$url/invoke/$1"
}
first_answer_ms() {  # DATA_FOLDER: "ready R ms, answer A ms" from the process start
  # The call goes through bash's own socket, so that no client's start-up
  # (curl loads as many libraries as the host) is counted; the host's CPU
  # time at the answer is given too.
  local t0 t1 t2 fd port args='{"projectId":"bench"}'
  t0=$(date +%s%N)
  start_on "$1"
  t1=$(date +%s%N)
  port="${url##*:}"
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /invoke/list_crawl_views HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nAuthorization: Bearer %s\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n%s' \
    "$port" "$token" "${#args}" "$args" >&"$fd"
  local answer
  answer="$(cat <&"$fd")"
  exec {fd}>&-
  t2=$(date +%s%N)
  [[ "$answer" == *'"ok":true'* ]] || echo "unexpected answer: ${answer:0:200}" >&2
  echo "ready $(((t1 - t0) / 1000000)) ms, answer $(((t2 - t0) / 1000000)) ms, host CPU $(cpu_ms) ms"
  stop_host
}

for ((r = 1; r <= runs; r++)); do
  data="$work/xdg-$r"
  mkdir -p "$data"
  start_on "$data"
  idle=$(status VmRSS)
  for type in application/octet-stream application/json; do
    c0=$(cpu_ms)
    took=$(curl -sS -o /dev/null -w '%{time_total}' -X POST -H "Authorization: Bearer $token" \
      -H "Content-Type: $type" --data-binary "@$body" "$url/invoke/load_selected_project")
    c1=$(cpu_ms)
    echo "run $r: the body to load_selected_project as $type: curl ${took} s, host CPU $((c1 - c0)) ms" \
      "($(awk -v b="$(stat -c %s "$body")" -v ms="$((c1 - c0))" 'BEGIN {printf "%.0f", ms ? b / 1e3 / ms : 0}') MB/s of host CPU)"
  done
  c0=$(cpu_ms)
  seconds=$(invoke save_crawl --data-binary "@$body")
  c1=$(cpu_ms)
  after=$(status VmRSS)
  sleep 3
  later=$(status VmRSS)
  sleep 12
  settled=$(status VmRSS)
  echo "run $r: save_crawl ${seconds} s, host CPU $((c1 - c0)) ms ($(head -c 60 "$work/answer")), RSS idle ${idle} MiB," \
    "after ${after} MiB, 3 s later ${later} MiB, 15 s later ${settled} MiB, peak $(status VmHWM) MiB;" \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
  stop_host
done

data="$work/xdg-1"
echo "data folder after the host stopped: $(find "$data" -name 'pellark.sqlite3*' -printf '%f %s bytes; ')"
mkdir -p "$work/empty"
for i in 1 2 3; do echo "start-up on an empty folder: $(first_answer_ms "$work/empty")"; done
for i in 1 2 3; do echo "start-up with the stored crawl: $(first_answer_ms "$data")"; done
db="$(find "$data" -name pellark.sqlite3 | head -1)"
sqlite3 "$db" "INSERT OR REPLACE INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,crawl_id)
  VALUES('bench','bench-job','http://bench.test/','completed',0,$rows,1);
  INSERT OR REPLACE INTO crawl_job_rows(job_id,position,row_json)
  SELECT 'bench-job',position,row_json FROM crawl_rows WHERE crawl_id=1;"
for i in 1 2 3; do echo "start-up with the crawl and a finished job's rows: $(first_answer_ms "$data")"; done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
