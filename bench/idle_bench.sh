#!/usr/bin/env bash
# Idle CPU of the whole app (main process and its WebKit processes) with the window hidden (its first and second
# IDLE_SECONDS) and then shown, beside a reference idle tray program (CopyQ's server when installed) in the same run.
# Runs inside an X server and session bus: idle_bench.sh APP
set -uo pipefail
app=$1
seconds=${IDLE_SECONDS:-60}
scratch=$(mktemp -d /tmp/quarn-idle-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The process and all its descendants.
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1
      for (grew = 1; grew;) { grew = 0; for (p in parent) if ((parent[p] in keep) && !(p in keep)) { keep[p] = 1; grew = 1 } }
      for (p in keep) printf "%s ", p
    }'
}

# Nanoseconds on a CPU, summed over the processes given (user and system time, threads that ended included).
cpu_ns() {
  local total=0 hz
  hz=$(getconf CLK_TCK)
  for pid in $1; do
    local rest
    rest=$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null) || continue
    read -r -a fields <<<"$rest"
    total=$((total + fields[11] + fields[12]))
  done
  echo $((total * 1000000000 / hz))
}

percent() { awk -v ns="$1" -v s="$seconds" 'BEGIN { printf "%.4f", ns / (s * 1e9) * 100 }'; }

main_window() {
  for _ in $(seq 200); do
    for id in $(xdotool search --pid "$1" 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q '"Tolvek Quarn"'; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

mkdir -p "$scratch/data"
XDG_DATA_HOME=$scratch/data HOME=$scratch/data TOLVEK_LOG=warn setsid "$app" >/dev/null 2>&1 &
app_pid=$!
pids+=("$app_pid")
reference=none
if command -v copyq >/dev/null; then
  XDG_CONFIG_HOME=$scratch/copyq XDG_DATA_HOME=$scratch/copyq HOME=$scratch/copyq QT_QPA_PLATFORM=xcb \
    setsid copyq >/dev/null 2>&1 &
  pids+=("$!")
  reference_pid=$!
  reference="CopyQ's server"
else
  sleep infinity &
  pids+=("$!")
  reference_pid=$!
  reference="an idle sleep process (CopyQ is not installed)"
fi
window=$(main_window "$app_pid") || { echo "idle: the app's window did not appear"; exit 1; }
sleep 4
xdotool key alt+space
for _ in $(seq 50); do shown "$window" || break; sleep 0.1; done
shown "$window" && { echo "idle: Alt+Space did not hide the window"; exit 1; }
# The engine tidies up a page that was just hidden (memory release, a collection) for some seconds: idle is after.
sleep "${IDLE_SETTLE:-15}"

# CPU nanoseconds of each process given over the next IDLE_SECONDS, one "pid ns" line each. perf counts every
# thread's time exactly, threads that start or end meanwhile included; without it, /proc's 10 ms ticks.
spent() {
  if perf stat -e task-clock -p 1 -- true >/dev/null 2>&1; then
    local pid
    for pid in $1; do
      perf stat -x, -e task-clock -p "$pid" -o "$scratch/perf.$pid" -- sleep "$seconds" >/dev/null 2>&1 &
    done
    wait
    for pid in $1; do
      awk -F, -v pid="$pid" '$3 == "task-clock" { ns = ($1 ~ /^[0-9.]+$/) ? $1 * 1e6 : 0 } END { printf "%s %d\n", pid, ns }' \
        "$scratch/perf.$pid"
    done
  else
    local -A before
    for pid in $1; do before[$pid]=$(cpu_ns "$pid"); done
    sleep "$seconds"
    for pid in $1; do echo "$pid $(($(cpu_ns "$pid") - before[$pid]))"; done
  fi
}

measure() {
  local app_tree ref_tree app_ns=0 ref_ns=0 pid ns detail=''
  app_tree=$(tree "$app_pid")
  ref_tree=$(tree "$reference_pid")
  while read -r pid ns; do
    if grep -qw "$pid" <<<"$app_tree"; then
      app_ns=$((app_ns + ns))
      detail+=" $(cat /proc/"$pid"/comm 2>/dev/null) $(percent "$ns")%"
    else
      ref_ns=$((ref_ns + ns))
    fi
  done < <(spent "$app_tree $ref_tree")
  printf '  %-20s app %s%% of a core (%d processes)   reference %s%%   aim %s\n' "$1" "$(percent "$app_ns")" \
    "$(wc -w <<<"$app_tree")" "$(percent "$ref_ns")" "$2"
  printf '  %-20s%s\n' '' "$detail"
}

echo "idle CPU over ${seconds} s, the whole process tree, beside $reference"
# The first minute still holds the engine's own tidying of the hidden page (a collection, its memory scavenger,
# a hand-over with the main process); the next is what a tray app costs for as long as it stays hidden.
measure "hidden, from ${IDLE_SETTLE:-15} s" "<= 0.050%"
measure "hidden, later" "<= 0.050%"
xdotool key alt+space
for _ in $(seq 50); do shown "$window" && break; sleep 0.1; done
sleep 3
measure "window shown" "as low as it goes"
