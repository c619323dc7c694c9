#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Figures of joulix-cli collect on simulated meters; not part of the tests.
#   bench/collect_bench.sh BUILD [idle|side|day]...   (all three by default)
# idle  CPU and resident memory of a collector watching 8 meters for
#       IDLE_SECONDS (600), beside the window idle on a list of the same 8
#       meters for the same time.
# side  collect --once of 8 full meters side by side, beside one alone
#       (RUNS runs each: min, median, max, and the ratio of the medians).
# day   a simulated day of an 8-meter bench at 1 s, collected and erased every
#       2000 s of its clock and sent to a local influxd: the wall time, the
#       points the server holds and received, the gaps the erases reported.
set -euo pipefail
BUILD="$(cd "${1:?usage: bench/collect_bench.sh BUILD [idle|side|day]...}" && pwd)"
shift
CASES=("$@")
[ ${#CASES[@]} -gt 0 ] || CASES=(idle side day)
CLI="$BUILD/src/joulix-cli"
SIM="$BUILD/sim/libjoulix_sim.so"
WORK="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
export JOULIX_HIDAPI_LIBRARY="$SIM" JOULIX_LOCK_DIR="$WORK/locks" QT_QPA_PLATFORM=offscreen
RUNS="${RUNS:-5}"
TICKS=$(getconf CLK_TCK)

# CPU seconds (user + system) and resident MB of a process.
cpu_of() { awk -v t="$TICKS" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$1/stat"; }
rss_of() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Runs "$@" in the background for SECONDS, then prints its CPU share and memory.
idle_figures() {
  local label="$1" seconds="$2"
  shift 2
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 5 # started and settled
  local before
  before=$(cpu_of $pid)
  sleep "$seconds"
  local after rss
  after=$(cpu_of $pid)
  rss=$(rss_of $pid)
  kill -TERM $pid
  wait $pid 2>/dev/null || true
  awk -v l="$label" -v a="$after" -v b="$before" -v s="$seconds" -v r="$rss" \
    'BEGIN { printf "%-34s %6.3f %% of one core   %6.1f MB resident\n", l, 100 * (a - b) / s, r }'
}

idle() {
  local seconds="${IDLE_SECONDS:-600}"
  echo "idle, $seconds s, 8 meters:"
  JOULIX_SIM_METERS=8 JOULIX_HISTORY_PATH="$WORK/idle.sqlite" \
    idle_figures "collector (collect --every 1h)" "$seconds" "$CLI" collect --every 1h
  JOULIX_SIM_METERS=8 JOULIX_HISTORY_PATH="$WORK/idle-window.sqlite" \
    idle_figures "window on the device list" "$seconds" "$BUILD/src/joulix"
}

# min median max of the numbers on standard input.
spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

side() {
  local one=() eight=()
  for ((i = 0; i < RUNS; ++i)); do
    for meters in 1 8; do
      rm -f "$WORK/side.sqlite"*
      local start end
      start=$(date +%s.%N)
      JOULIX_SIM_METERS=$meters JOULIX_SIM_RECORDS=2500 JOULIX_HISTORY_PATH="$WORK/side.sqlite" \
        "$CLI" -q collect --once >/dev/null 2>&1
      end=$(date +%s.%N)
      local took
      took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
      if [ $meters = 1 ]; then one+=("$took"); else eight+=("$took"); fi
    done
  done
  local a b
  a=$(printf '%s\n' "${one[@]}" | spread)
  b=$(printf '%s\n' "${eight[@]}" | spread)
  echo "collect --once of full meters ($RUNS runs, min median max, s):"
  echo "  1 meter   $a"
  echo "  8 meters  $b"
  awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " "); printf "  8 / 1 (medians): %.2f\n", y[2] / x[2] }'
}

day() {
  command -v influxd >/dev/null || { echo "day: influxd is not installed"; return; }
  local port=18086 rpc=18088
  mkdir -p "$WORK/influx"
  cat >"$WORK/influx/influxdb.conf" <<EOF
reporting-disabled = true
bind-address = "127.0.0.1:$rpc"
[meta]
  dir = "$WORK/influx/meta"
[data]
  dir = "$WORK/influx/data"
  wal-dir = "$WORK/influx/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:$port"
  log-enabled = false
[monitor]
  store-enabled = false
EOF
  influxd -config "$WORK/influx/influxdb.conf" >"$WORK/influx/log" 2>&1 &
  for ((i = 0; i < 100; ++i)); do
    curl -fs "http://127.0.0.1:$port/ping" >/dev/null 2>&1 && break
    sleep 0.2
  done
  curl -fs -XPOST "http://127.0.0.1:$port/query" --data-urlencode "q=CREATE DATABASE day" >/dev/null
  local clock=1800000000000 every=2000 day=86400
  echo $clock >"$WORK/clock"
  export JOULIX_SIM_LIVE="$WORK/meters" JOULIX_CLOCK_FILE="$WORK/clock" JOULIX_SIM_METERS=8 JOULIX_SIM_RECORDS=0
  export JOULIX_HISTORY_PATH="$WORK/day.sqlite" JOULIX_SIM_SERIALS=D1,D2,D3,D4,D5,D6,D7,D8
  "$CLI" list >/dev/null # the meters begin their logs now, at the day's start
  local start elapsed=0 turns=0
  start=$(date +%s.%N)
  while [ $elapsed -lt $day ]; do
    local step=$every
    [ $((elapsed + step)) -le $day ] || step=$((day - elapsed))
    elapsed=$((elapsed + step))
    clock=$((clock + step * 1000))
    echo $clock >"$WORK/clock"
    "$CLI" collect --once --erase --json --push --url "http://127.0.0.1:$port" --db day >>"$WORK/day.json" 2>>"$WORK/day.err"
    turns=$((turns + 1))
  done
  local end
  end=$(date +%s.%N)
  local held received gaps
  held=$(curl -fs -G "http://127.0.0.1:$port/query" --data-urlencode "db=day" \
    --data-urlencode "q=SELECT count(voltage) FROM joulix" | sed -n 's/.*"values":\[\[[^,]*,\([0-9]*\)\]\].*/\1/p')
  received=$(curl -fs -G "http://127.0.0.1:$port/query" --data-urlencode "q=SHOW STATS FOR 'write'" |
    python3 -c 'import json,sys; s=json.load(sys.stdin)["results"][0]["series"][0]; print(s["values"][0][s["columns"].index("pointReq")])')
  gaps=$(grep -o '"gap":[0-9]*' "$WORK/day.json" | awk -F: '{ g += $2 } END { print g + 0 }')
  echo "a simulated day, 8 meters at 1 s, $turns turns of ${every} s:"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "  wall time %.1f s\n", b - a }'
  echo "  records logged: $((8 * day)); the server holds $held points and received $received (doubles included)"
  echo "  erases: $(grep -c '"event":"erased"' "$WORK/day.json"), their gaps: $gaps records"
}

for c in "${CASES[@]}"; do "$c"; done
