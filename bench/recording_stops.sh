#!/usr/bin/env bash
# How long one Ctrl+C takes to end a recording whose helper is stuck, in each phase: from the
# signal to the program's end, several runs of each (a stand-in ffmpeg, which runs the real one
# for every step but the stuck one).
#   bench/recording_stops.sh [BUILD_DIR] [--runs N] [--load] [--only WORD]
# --load runs each recording on two processors with six busy loops beside it (a machine loaded
# about four times over), to see what a loaded machine adds. --only runs the rows whose name has
# WORD. Each stuck helper ignores SIGINT, so the stop's kill ends it.
set -euo pipefail
build=build
runs=5
load=0
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --load) load=1 ;;
    --only) only=$2; shift ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
ffmpeg=$(command -v ffmpeg) || { echo "bench/recording_stops.sh: ffmpeg is not installed" >&2; exit 2; }
work=$(mktemp -d)
busy=()
cleanup() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
pin=()
if [ "$load" = 1 ]; then
  pin=(taskset -c 0,1)
  for _ in 1 2 3 4 5 6; do "${pin[@]}" sh -c 'while :; do :; done' & busy+=($!); done
fi

# The stuck helper's steps once it has its first byte (so the show is past its first frame).
taken='head -c 1 >/dev/null; echo $$ >"$PID_FILE"; trap "" INT TERM HUP; '
asleep="${taken}exec sleep 60"
spin="${taken}while :; do :; done"
# Each row: name, the step's pattern in ffmpeg's arguments, the step, program options.
rows=(
  "encoder asleep|*pipe:0*|$asleep|"
  "encoder busy|*pipe:0*|$spin|"
  "encoder busy once its input closed|*pipe:0*|${taken}cat >/dev/null; while :; do :; done|"
  "encoder taking the last frames late, then busy|*pipe:0*|${taken}sleep 0.6; cat >/dev/null; while :; do :; done|"
  "check before the show (encoder asleep)|CHECK*pipe:0*|$asleep|"
  "final step busy|*'-c:v copy'*|$spin|"
  "read-back asleep|*'-f null'*|$asleep|"
  "chosen size: an encoder busy once its input closed|SECOND*pipe:1*|${taken}cat >/dev/null; while :; do :; done|--record-size 320x240"
  "chosen size: the joiner asleep|*'-f ivf'*|$asleep|--record-size 320x240"
  "chosen size: an encoder and the joiner busy once their inputs closed|BOTH|${taken}cat >/dev/null; while :; do :; done|--record-size 320x240"
)

stopTime() {  # PATTERN STEP OPTIONS: seconds from the SIGINT to the end, and the exit status
  local pattern=$1 step=$2 options=$3 dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  mkdir -p "$dir/bin" "$dir/out" "$dir/tmp"
  {
    echo '#!/bin/sh'
    echo "FF=$ffmpeg"
    # The check's steps (in an afterglow-probe-* folder) run as they are, but in the check's row;
    # of a chosen size's encoders (pipe:1, whose arguments name no folder) the first is the check's.
    [ "$pattern" = "CHECK*pipe:0*" ] || echo 'case "$*" in *afterglow-probe-*) exec "$FF" "$@" ;; esac'
    case "$pattern" in
      CHECK*) pattern=${pattern#CHECK} ;;
      SECOND*|BOTH)
        [ "$pattern" = BOTH ] && pattern="*'-f ivf'*|*pipe:1*" || pattern=${pattern#SECOND}
        echo 'case "$*" in *pipe:1*) n=$(cat "$PID_FILE.n" 2>/dev/null || echo 0); echo $((n + 1)) >"$PID_FILE.n"'
        echo '  [ "$n" -ge 1 ] || exec "$FF" "$@" ;; esac' ;;
    esac
    echo "case \"\$*\" in $pattern) $step ;; esac"
    echo 'exec "$FF" "$@"'
  } >"$dir/bin/ffmpeg"
  chmod +x "$dir/bin/ffmpeg"
  # shellcheck disable=SC2086
  PATH="$dir/bin:/usr/bin:/bin" PID_FILE="$dir/pid" TMPDIR="$dir/tmp" setsid "${pin[@]}" "$build/afterglow" \
    --dir "$build" --headless fastlane --seek 88 $options --record "$dir/out/show.mkv" >/dev/null 2>"$dir/err" &
  local pid=$! i=0
  while ! [ -s "$dir/pid" ]; do
    sleep 0.01
    i=$((i + 1))
    [ $i -lt 3000 ] || { kill -KILL -- "-$pid"; echo "never reached the stuck step" >&2; return 1; }
  done
  sleep 0.3
  local t0 t1 status=0
  t0=$(date +%s.%N)
  kill -INT -- "-$pid"
  wait "$pid" || status=$?
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc) $status"
  rm -rf "$dir"
}

printf '%-52s %s\n' "stuck helper (the stop during the show unless said)" "seconds from Ctrl+C to the end (status)"
for row in "${rows[@]}"; do
  IFS='|' read -r name pattern step options <<<"$row"
  [ -z "$only" ] || [[ "$name" == *"$only"* ]] || continue
  times=()
  for _ in $(seq "$runs"); do times+=("$(stopTime "$pattern" "$step" "$options")"); done
  printf '%-52s %s\n' "$name" "$(printf '%s\n' "${times[@]}" | sort -n | awk '{printf "%.2f (%s) ", $1, $2}')"
done
