# Helpers of the benchmark scripts that source it: process trees, their CPU time, their windows.

# A scratch folder of the script's own and the process groups it starts ($pids), both gone when the script
# ends, whichever way: scratch_for NAME
scratch_for() {
  scratch=$(mktemp -d "/tmp/quarn-$1-XXXXXX")
  pids=()
  trap 'for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; kill -KILL "$pid" 2>/dev/null; done; rm -rf "$scratch"' EXIT
}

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

# PSS in MiB summed over the processes given: pss_mib PIDS.
pss_mib() {
  local kib=0 pid value
  for pid in $1; do
    value=$(awk '/^Pss:/ { print $2 }' /proc/"$pid"/smaps_rollup 2>/dev/null)
    kib=$((kib + ${value:-0}))
  done
  awk -v kib="$kib" 'BEGIN { printf "%.1f", kib / 1024 }'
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

# CPU nanoseconds of each process given over the next SECONDS, one "pid ns" line each: spent SECONDS SCRATCH PIDS.
# perf counts every thread's time exactly, threads that start or end meanwhile included; without it, /proc's 10 ms
# ticks.
spent() {
  local seconds=$1 scratch=$2 pid
  if perf stat -e task-clock -p 1 -- true >/dev/null 2>&1; then
    for pid in $3; do
      perf stat -x, -e task-clock -p "$pid" -o "$scratch/perf.$pid" -- sleep "$seconds" >/dev/null 2>&1 &
    done
    wait
    for pid in $3; do
      awk -F, -v pid="$pid" '$3 == "task-clock" { ns = ($1 ~ /^[0-9.]+$/) ? $1 * 1e6 : 0 } END { printf "%s %d\n", pid, ns }' \
        "$scratch/perf.$pid"
    done
  else
    local -A before
    for pid in $3; do before[$pid]=$(cpu_ns "$pid"); done
    sleep "$seconds"
    for pid in $3; do echo "$pid $(($(cpu_ns "$pid") - before[$pid]))"; done
  fi
}

# The X window of a process with the given title, once it has appeared (20 s at most): window_of PID TITLE.
window_of() {
  for _ in $(seq 200); do
    for id in $(xdotool search --pid "$1" 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q "\"$2\""; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}
