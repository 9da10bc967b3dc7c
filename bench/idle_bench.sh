#!/usr/bin/env bash
# Idle CPU of the whole app (main process and its WebKit processes) with the window hidden (its first and second
# IDLE_SECONDS) and then shown, beside a reference idle tray program (CopyQ's server when installed) in the same run,
# and whether the app's memory (PSS of the tree) grows while it stays hidden, beside the bare window's (ANCHOR, its
# window hidden the same while).
# Runs inside an X server and session bus: idle_bench.sh APP ANCHOR
set -uo pipefail
app=$1
anchor=$2
seconds=${IDLE_SECONDS:-60}
source "$(dirname "$0")/lib.sh"
scratch_for idle

percent() { awk -v ns="$1" -v s="$seconds" 'BEGIN { printf "%.4f", ns / (s * 1e9) * 100 }'; }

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
setsid "$anchor" >/dev/null 2>&1 &
anchor_pid=$!
pids+=("$anchor_pid")
window=$(window_of "$app_pid" "Tolvek Quarn") || { echo "idle: the app's window did not appear"; exit 1; }
anchor_window=
for _ in $(seq 100); do
  anchor_window=$(xdotool search --onlyvisible --pid "$anchor_pid" 2>/dev/null | head -n 1)
  [ -n "$anchor_window" ] && break
  sleep 0.1
done
[ -n "$anchor_window" ] || { echo "idle: the bare window did not appear"; exit 1; }
sleep 4
xdotool key alt+space
for _ in $(seq 50); do shown "$window" || break; sleep 0.1; done
shown "$window" && { echo "idle: Alt+Space did not hide the window"; exit 1; }
xdotool windowunmap "$anchor_window"
# The engine tidies up a page that was just hidden (memory release, a collection) for some seconds: idle is after.
sleep "${IDLE_SETTLE:-15}"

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
  done < <(spent "$seconds" "$scratch" "$app_tree $ref_tree")
  printf '  %-20s app %s%% of a core (%d processes)   reference %s%%   aim %s\n' "$1" "$(percent "$app_ns")" \
    "$(wc -w <<<"$app_tree")" "$(percent "$ref_ns")" "$2"
  printf '  %-20s%s\n' '' "$detail"
}

hidden_pss=$(pss_mib "$(tree "$app_pid")")
anchor_hidden_pss=$(pss_mib "$(tree "$anchor_pid")")
echo "idle CPU over ${seconds} s, the whole process tree, beside $reference"
# The first minute still holds the engine's own tidying of the hidden page (a collection, its memory scavenger,
# a hand-over with the main process); the next is what a tray app costs for as long as it stays hidden.
measure "hidden, from ${IDLE_SETTLE:-15} s" "<= 0.050%"
measure "hidden, later" "<= 0.050%"
later_pss=$(pss_mib "$(tree "$app_pid")")
anchor_later_pss=$(pss_mib "$(tree "$anchor_pid")")
{ kill -KILL -- "-$anchor_pid"; wait "$anchor_pid"; } 2>/dev/null
change() { awk -v first="$1" -v later="$2" 'BEGIN { printf "%+.1f", (later / first - 1) * 100 }'; }
app_change=$(change "$hidden_pss" "$later_pss")
printf '  PSS of the tree hidden, once and %d s later: app %.1f -> %.1f MiB (%s%%, aim within +-5%%)%s\n' \
  "$((2 * seconds))" "$hidden_pss" "$later_pss" "$app_change" \
  "$(awk -v c="$app_change" 'BEGIN { if (c > 5 || c < -5) print "  MISSED" }')"
printf '  %-44s bare window %.1f -> %.1f MiB (%s%%), the app %.2fx its size\n' '' "$anchor_hidden_pss" \
  "$anchor_later_pss" "$(change "$anchor_hidden_pss" "$anchor_later_pss")" \
  "$(awk -v a="$later_pss" -v b="$anchor_later_pss" 'BEGIN { print (b > 0 ? a / b : 0) }')"
xdotool key alt+space
for _ in $(seq 50); do shown "$window" && break; sleep 0.1; done
sleep 3
measure "window shown" "as low as it goes"
