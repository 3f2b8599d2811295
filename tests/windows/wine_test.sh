#!/usr/bin/env bash
# The Windows programs under wine, held to the Linux ones: the same snapshots, WAVs, recordings,
# words and exit statuses; the window opens with its title and Esc ends the show.
# Usage: tests/windows/wine_test.sh NATIVE_BUILD WINDOWS_BUILD
# Each case prints "ok NAME" or "FAIL NAME: why"; the last line counts them. wine runs in the
# Windows build's own prefix, the window on an Xvfb display of its own; no sound device is needed.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "${1:?native build}" && pwd)
win=$(cd "${2:?windows build}" && pwd)
export WINEPREFIX=$win/wine WINEDEBUG=-all
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
pass() { echo "ok $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failed=$((failed + 1)); }
wine_run() { timeout 300 "$src/scripts/wine_run.sh" "$@"; }
# Native and Windows runs of one command line, each in a folder of its own: status, output, files.
both() {
  local name=$1
  shift
  mkdir -p "$work/$name/linux" "$work/$name/windows"
  (cd "$work/$name/linux" && timeout 300 "$native/$1" "${@:2}" >stdout 2>stderr; echo $? >status)
  (cd "$work/$name/windows" && wine_run "$win/$1.exe" "${@:2}" >stdout 2>stderr; echo $? >status)
}
# The two runs left the same files, each the same bytes.
same_files() {
  local name=$1 d=$work/$1
  local l w
  l=$(cd "$d/linux" && find . -type f | sort)
  w=$(cd "$d/windows" && find . -type f | sort)
  [ "$l" = "$w" ] || { fail "$name" "other files: linux [$(echo $l)] windows [$(echo $w)]"; return; }
  while IFS= read -r f; do
    cmp -s "$d/linux/$f" "$d/windows/$f" || { fail "$name" "$f differs: $(head -c 300 "$d/windows/$f")"; return; }
  done <<<"$l"
  pass "$name"
}

wine_run "$win/afterglow.exe" --version >/dev/null 2>&1  # makes the prefix before the timed runs

# GoogleTest programs built for Windows, run under wine: one case each.
gtest_case() {
  if (cd "$work" && wine_run "$win/$2.exe" >"$work/$1.log" 2>&1); then
    pass "$1"
  else
    fail "$1" "$(grep -E 'Failure|FAILED|Expected|Which is' "$work/$1.log" | head -c 600)"
  fi
}
# The Windows forms of files and paths (the native build runs the same tests on the POSIX ones),
# and of the helpers' processes and pipes.
gtest_case os-forms test_os_forms
gtest_case child-process test_child_process_windows

# The show headless at several times: the pictures, the console lines and the end.
both snapshots afterglow --headless --snap 1.5,20,45,75,100,130,165 --dir "$native"
mkdir -p "$work/fastlane"
both snapshots-fastlane afterglow --headless --snap 2,10,30 --dir "$native" fastlane
both seek afterglow --headless --seek 60.5 --snap 61,70 --dir "$native"
for c in snapshots snapshots-fastlane seek; do same_files "$c"; done

# The sound kit's rendering of every corpus module.
for module in "$src"/tests/corpus/xm/*.xm "$src"/tests/corpus/xm-quirks/*.xm; do
  name=xmrender-$(basename "$module" .xm)
  both "$name" xmrender "$module" out.wav
  same_files "$name"
done

# Refusals and failures: the same words and status.
both bad-option afterglow --bogus
both missing-dir afterglow --dir /nonexistent-folder
both bad-seek afterglow --headless --seek 9999 --dir "$native"
both bad-module xmrender "$src/tests/corpus/pcx/$(ls "$src/tests/corpus/pcx" | grep -i '\.pcx$' | head -n1)" out.wav
for c in bad-option missing-dir bad-seek bad-module; do same_files "$c"; done
# No data folder here nor beside the program: said with both places, and the show ends without
# its music. The places' Windows form (Z:\...) is compared as the path it stands for.
mkdir -p "$work/nodata/prog" "$work/nodata/here"
cp "$win/afterglow.exe" "$win/SDL2.dll" "$work/nodata/prog/"
(cd "$work/nodata/here" && wine_run "$work/nodata/prog/afterglow.exe" --headless >/dev/null 2>"$work/nodata/w.err"
 echo $? >"$work/nodata/w.status")
cp "$native/afterglow" "$work/nodata/prog/afterglow"
(cd "$work/nodata/here" && timeout 300 "$work/nodata/prog/afterglow" --headless >/dev/null 2>"$work/nodata/l.err"
 echo $? >"$work/nodata/l.status")
sed -e 's|Z:\\|/|g' -e 's|\\|/|g' "$work/nodata/w.err" >"$work/nodata/w.norm"
sed -e 's|\\|/|g' "$work/nodata/l.err" >"$work/nodata/l.norm"
if cmp -s "$work/nodata/w.status" "$work/nodata/l.status" && cmp -s "$work/nodata/w.norm" "$work/nodata/l.norm" &&
   grep -q "no data folder in" "$work/nodata/w.norm"; then
  pass no-data-folder
else
  fail no-data-folder "status $(cat "$work/nodata/w.status") vs $(cat "$work/nodata/l.status"): $(head -c 300 "$work/nodata/w.err")"
fi

# Recordings: without ffmpeg the raw picture and sound; through our stand-in for ffmpeg (built for
# both systems, on the PATH after a folder without one) the same steps with the same bytes: at the default size one
# encoder and the final step; at a chosen size encoders side by side on their standard outputs and
# the joiner taking the sound on its descriptor 3. The names hold blanks, a quote, an ampersand and letters beyond ASCII.
both record-raw afterglow --headless --record rec --record-fps 5 --seek 140 --dir "$native"
same_files record-raw
through_stand_in() {
  local name=$1
  shift
  mkdir -p "$work/$name/linux/in a folder" "$work/$name/windows/in a folder" "$work/no-ffmpeg"
  (cd "$work/$name/linux" && PATH="$work/no-ffmpeg:$native/stand-in:$PATH" timeout 300 "$native/afterglow" "$@" \
     >stdout 2>stderr
   echo $? >status)
  (cd "$work/$name/windows" && WINEPATH="$work/no-ffmpeg;$win/stand-in" wine_run "$win/afterglow.exe" "$@" >stdout 2>stderr
   echo $? >status)
  same_files "$name"
}
through_stand_in record-encoded --headless --record "in a folder/the show's cut é 1.mkv" --record-fps 5 --seek 165 \
  --dir "$native"
through_stand_in record-encoded-sized --headless --record "in a folder/sized & joined 日.mkv" --record-size 320x240 \
  --record-fps 7 --seek 160 --dir "$native"

# Ctrl+C once the show is under way (MARK exists), headless and into a recording through the
# stand-in: the same status and console lines as on Linux, and the recording finished. On Linux
# SIGINT; on Windows our console_ctrl_c.exe in the same console sends CTRL_C_EVENT (wine makes a
# console only on a terminal, so that run is on one of script's).
ctrl_c() {
  local name=$1 mark=$2
  shift 2
  local d=$work/$name
  mkdir -p "$d/linux" "$d/windows"
  # The program itself gets the one SIGINT (timeout would pass it on to its whole group as well, a
  # second stop); it has a minute to end after it, then is killed.
  (cd "$d/linux" || exit
   PATH="$native/stand-in:$PATH" DEMO_STAND_IN_MARK=mark "$native/afterglow" "$@" >stdout 2>stderr &
   pid=$!
   for _ in $(seq 3000); do [ -e "$mark" ] || ! kill -0 $pid 2>/dev/null && break; sleep 0.02; done
   kill -INT $pid 2>/dev/null
   for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
   kill -KILL $pid 2>/dev/null
   wait $pid
   echo $? >status)
  local run
  run=$(printf '%q ' env WINEPATH="$win/stand-in" DEMO_STAND_IN_MARK=mark timeout 300 "$src/scripts/wine_run.sh" \
        "$win/console_ctrl_c.exe" "$mark" "$win/afterglow.exe" "$@")
  (cd "$d/windows" && script -qec "$run >stdout 2>stderr; echo \$? >status" /dev/null </dev/null >/dev/null 2>&1)
}
# The words of a finished recording, its length left out (where the stop came differs).
recorded() { sed 's/: [0-9:.]*, /: LENGTH, /' "$1"; }
ctrl_c ctrl-c-headless snap-3.000.png --headless --snap 3 --dir "$native"
d=$work/ctrl-c-headless
if [ "$(cat "$d/windows/status")" = 85 ] && cmp -s "$d/linux/status" "$d/windows/status" &&
   cmp -s "$d/linux/stdout" "$d/windows/stdout"; then
  pass ctrl-c-headless
else
  fail ctrl-c-headless "status $(cat "$d/windows/status") (linux $(cat "$d/linux/status")): $(tail -c 200 "$d/windows/stdout") $(head -c 300 "$d/windows/stderr")"
fi
ctrl_c ctrl-c-recording mark --headless --record show.mkv --record-fps 10 --dir "$native"
d=$work/ctrl-c-recording
frames=$(sed -n '1s/^frames \([0-9]*\) .*/\1/p' "$d/windows/show.mkv" 2>/dev/null)
if [ "$(cat "$d/windows/status")" = 85 ] && cmp -s "$d/linux/status" "$d/windows/status" &&
   cmp -s "$d/linux/stdout" "$d/windows/stdout" && [ "$(recorded "$d/linux/stderr")" = "$(recorded "$d/windows/stderr")" ] &&
   [ "${frames:-0}" -ge 10 ] && [ "$(ls "$d/windows")" = "$(ls "$d/linux")" ]; then
  pass ctrl-c-recording
else
  fail ctrl-c-recording "status $(cat "$d/windows/status") (linux $(cat "$d/linux/status")), ${frames:-no} frames, [$(ls "$d/windows" | tr '\n' ' ')]: $(head -c 300 "$d/windows/stderr")"
fi

# The window on an Xvfb of our own: it opens with the show's title and Esc ends the show as a
# user break, as on Linux.
for n in $(seq 120 220); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p "$work/window"
# A wine session begun without a display (the runs above) keeps its desktop without one: the
# window's run begins a new session on ours.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
(export DISPLAY=$display; cd "$work/window" && wine_run "$win/afterglow.exe" --dir "$native" >stdout 2>stderr
 echo $? >status) &
show=$!
window=$(DISPLAY=$display timeout 60 xdotool search --sync --name '^Afterglow$' 2>/dev/null | head -n1)
if [ -z "$window" ]; then
  fail window "no window named Afterglow: $(grep -v '^ALSA' "$work/window/stderr" | head -c 300)"
else
  sleep 6  # the title fades in from 3.8 s on
  DISPLAY=$display import -window root "$work/window.png" 2>/dev/null
  lit=$(convert "$work/window.png" -format '%[fx:maxima]' info: 2>/dev/null || echo 0)
  DISPLAY=$display xdotool key --window "$window" Escape 2>/dev/null
  for _ in $(seq 300); do kill -0 "$show" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$show" 2>/dev/null; then
    fail window "Esc did not end the show within 30 s"
  elif [ "$(cat "$work/window/status")" != 85 ] || ! grep -q "User break" "$work/window/stdout"; then
    fail window "status $(cat "$work/window/status"): $(tail -c 200 "$work/window/stdout") $(head -c 300 "$work/window/stderr")"
  elif [ "$lit" = 0 ]; then
    fail window "the window showed nothing"
  else
    pass window
  fi
fi
wineserver -k 2>/dev/null  # a show left running after a failure
wait "$show" 2>/dev/null

# The window's sound, through SDL's disk driver on both systems from a seek near the end: the
# same samples from the first sound on (each driver may start with a different run of silence).
mkdir -p "$work/sound"
(export DISPLAY=$display SDL_AUDIODRIVER=disk; cd "$work/sound"
 SDL_DISKAUDIOFILE=windows.raw wine_run "$win/afterglow.exe" --seek 172 --dir "$native" >/dev/null 2>&1
 echo $? >windows.status
 SDL_DISKAUDIOFILE=linux.raw timeout 60 "$native/afterglow" --seek 172 --dir "$native" >/dev/null 2>&1
 echo $? >linux.status)
verdict=$(python3 - "$work/sound/linux.raw" "$work/sound/windows.raw" <<'PY'
import sys
a, b = (open(p, 'rb').read() for p in sys.argv[1:3])
def sound_from(x):
    return next((i for i in range(0, len(x) - 3, 4) if x[i:i + 4] != b'\0\0\0\0'), len(x))
a, b = a[sound_from(a):], b[sound_from(b):]
n = min(len(a), len(b))
print('same' if n >= 4 * 44100 and a[:n] == b[:n] else f'{n} bytes in common, equal: {a[:n] == b[:n]}')
PY
)
if [ "$(cat "$work/sound/windows.status")" = 75 ] && [ "$verdict" = same ]; then
  pass window-sound
else
  fail window-sound "status $(cat "$work/sound/windows.status"), $verdict"
fi

# The count in ctest's words, for ./test.sh's closing line.
echo "windows: $((100 * passed / (passed + failed)))% tests passed, $failed tests failed out of $((passed + failed))"
[ "$failed" -eq 0 ]
