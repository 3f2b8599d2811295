#!/usr/bin/env bash
# CPU cost of the show in a window under Xvfb (no GPU: the software path), per phase of the
# show, and the intervals between presented frames.
# Usage: bench/window_cpu.sh [BUILD_DIR] [SECONDS] [afterglow options...]
#   defaults: build, 90 seconds, --scale 4 (a 1280x960 window in sharp mode).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-90}
shift $(( $# > 2 ? 2 : $# ))
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--scale 4)
work=$(mktemp -d)
xpid=
demo=
cleanup() {
  [ -n "$demo" ] && kill "$demo" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display itself and reports it.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
cd "$build"
DISPLAY=$display SDL_AUDIODRIVER=dummy DEMO_PHASE_LOG="$work/phases" DEMO_PRESENT_LOG="$work/presents" \
  ./afterglow "${args[@]}" >/dev/null 2>"$work/err" &
demo=$!
tick=$(getconf CLK_TCK)
start=$(date +%s.%N)
: >"$work/cpu"
for _ in $(seq "$seconds"); do
  sleep 1
  [ -r /proc/$demo/stat ] || break
  # fields 14 and 15: user and system time in clock ticks (the name field has no blanks here)
  echo "$(date +%s.%N) $(awk '{print $14 + $15}' /proc/$demo/stat)" >>"$work/cpu"
done
kill -TERM "$demo" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
demo=
echo "afterglow ${args[*]}: CPU per phase (percent of one core)"
awk -v start="$start" -v tick="$tick" '
  FILENAME ~ /phases$/ { at[++n] = $1; name[n] = $2; next }
  { t = $1 - start; c = $2 / tick
    p = 0; for (i = 1; i <= n; ++i) if (t >= at[i]) p = i
    if (have) { cpu[p] += c - lastc; span[p] += t - lastt }
    have = 1; lastc = c; lastt = t }
  END { for (i = 1; i <= n; ++i) if (span[i] > 0) { printf "  %-12s %5.1f %% over %4.1f s\n", name[i], 100 * cpu[i] / span[i], span[i]; tc += cpu[i]; ts += span[i] }
        if (ts > 0) printf "  %-12s %5.1f %% over %4.1f s\n", "all", 100 * tc / ts, ts }
' "$work/phases" "$work/cpu"
if [ -s "$work/presents" ]; then
  echo "intervals between presented frames (ms):"
  awk 'NR > 1 { print 1000 * ($1 - last) } { last = $1 }' "$work/presents" | sort -n | awk '
    { v[NR] = $1; s += $1 }
    END { printf "  %d frames, mean %.2f, median %.2f, 5%% %.2f, 95%% %.2f, max %.2f\n", NR + 1, s / NR, v[int(NR / 2) + 1], v[int(NR * 0.05) + 1], v[int(NR * 0.95)], v[NR] }'
fi
