#!/usr/bin/env bash
# Idle CPU with a blinking caret: the app started as a user starts it, the caret clicked into its editor, beside a
# plain text area in a bare WebKitGTK window (the anchor) clicked the same way. One window at a time on the same
# screen, under the same window manager; the anchor runs before and after the app so that a change
# of the machine's load shows. CARET_SECONDS (20) sets how long each is measured.
# Runs inside an X server with a window manager and a session bus: caret_bench.sh APP ANCHOR
set -uo pipefail
app=$1
anchor=$2
seconds=${CARET_SECONDS:-20}
source "$(dirname "$0")/lib.sh"
scratch_for caret

# Starts a program in a session of its own; its pid goes to $started.
start() {
  setsid "$@" >/dev/null 2>&1 &
  started=$!
  pids+=("$started")
  disown "$started"
}

stop() {
  kill -TERM -- "-$1" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null
}

# Clicks at X Y inside the window, waits for the page to settle, and prints the CPU nanoseconds of the process
# tree over the next $seconds: idle_with_caret PID WINDOW X Y
idle_with_caret() {
  local pid ns total=0
  xdotool windowactivate --sync "$2" 2>/dev/null
  xdotool mousemove --window "$2" "$3" "$4" click 1
  # Away from the text, so no hover effect or tooltip is part of what is measured.
  sleep 0.5
  xdotool mousemove --window "$2" 1 1
  sleep "${CARET_SETTLE:-4}"
  [ "$(xdotool getwindowfocus)" = "$2" ] || echo "  (the keyboard focus is not in the window measured)" >&2
  while read -r pid ns; do total=$((total + ns)); done < <(spent "$seconds" "$scratch" "$(tree "$1")")
  echo "$total"
}

# Measures the anchor once; the figure goes to $measured.
anchor_run() {
  local window
  start "$anchor"
  window=$(window_of "$started" "textarea anchor") || { echo "caret: the anchor's window did not appear"; return 1; }
  sleep 2
  measured=$(idle_with_caret "$started" "$window" 560 320)
  stop "$started"
}

mkdir -p "$scratch/data/tolvek-quarn/notes"
printf '<!-- ephemeral -->\nA short note, the caret after it.\n' >"$scratch/data/tolvek-quarn/notes/temp_Caret.md"
anchor_run || exit 1
first=$measured
start env XDG_DATA_HOME="$scratch/data" HOME="$scratch/data" TOLVEK_LOG=warn "$app"
app_pid=$started
window=$(window_of "$app_pid" "Tolvek Quarn") || { echo "caret: the app's window did not appear"; exit 1; }
sleep "${CARET_LOAD:-6}"
# The editor's text area: right of the 260 px sidebar, below the editor's header.
app_ns=$(idle_with_caret "$app_pid" "$window" 700 420)
stop "$app_pid"
anchor_run || exit 1
second=$measured

ticks() { awk -v ns="$1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%6.0f ticks (%5.2f%% of a core)", ns * hz / 1e9, ns / '"$seconds"'e7 }'; }
echo "idle CPU over $seconds s with the caret blinking, the whole process tree, one window at a time on openbox"
printf '  %-34s %s\n' "plain text area (anchor)" "$(ticks "$first")"
printf '  %-34s %s   %.2fx the anchors'"'"' mean, aim <= 1.5x\n' "the app, caret in the editor" "$(ticks "$app_ns")" \
  "$(awk -v a="$app_ns" -v b="$first" -v c="$second" 'BEGIN { m = (b + c) / 2; print (m > 0 ? a / m : 0) }')"
printf '  %-34s %s\n' "plain text area again (anchor)" "$(ticks "$second")"
