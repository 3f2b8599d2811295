#!/usr/bin/env bash
# How fast the show records, against its length in show time, and how close the encoded picture
# is to the raw one (PSNR over every frame, with --quality; default size only).
#   bench/record_speed.sh [BUILD_DIR] [--quality] [--parts] [--versus] [--ext .mkv] [--size WxH] [--seek T] [-- OPTIONS...]
# --seek T records from show time T to the end (a shorter run); options after -- go to the program.
# --versus also times ffmpeg alone encoding the very same frames with the recording's own
# settings (its own threads, one x264 for all the processors), and says its time over the
# recording's: 1 is as fast as ffmpeg alone. --cpus LIST runs the recording and ffmpeg alone on
# those processors only (taskset: --cpus 0-2 for three), the bench's own sampling beside them.
# The frames are made once as a lossless recording at the size and kept as raw 4:2:0 in $TMPDIR
# (3.1 MB a frame at 1920x1080: use --seek for a shorter run).
# --parts also says where the time goes: the show alone (headless), and the program's own part of
# a recording (frames converted and sent to a stand-in encoder that only reads them); the rest is
# the encoder's.
set -euo pipefail
build=build
quality=0
parts=0
versus=0
pin=()
ext=.mkv
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quality) quality=1 ;;
    --parts) parts=1 ;;
    --versus) versus=1 ;;
    --cpus) pin=(taskset -c "$2"); shift ;;
    --ext) ext=$2; shift ;;
    --size) extra+=(--record-size "$2"); shift ;;
    --seek) extra+=(--seek "$2"); shift ;;
    --) shift; extra+=("$@"); break ;;
    *) build=$1 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$build"
# The processor time of this script's children so far, and the machine's busy and idle time
# (in 1/100 s): what the machine's other work took meanwhile.
children_cpu() {
  times >"$work/times"  # in this shell: a subshell's own children took nothing yet
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times"
}
machine() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9, $5 + $6 }' /proc/stat; }
read -r busy0 idle0 <<<"$(machine)"
children_cpu >"$work/cpu0"
# ffmpeg as the program finds it, noting each encoder's words (for --versus) on its way.
mkdir "$work/noting"
export REAL_FFMPEG NOTES
REAL_FFMPEG=$(command -v ffmpeg)
NOTES=$work/encoders
cat >"$work/noting/ffmpeg" <<'NOTING'
#!/bin/sh
case "$*" in *afterglow-probe*) ;; *-c:v\ lib*pipe:0*|*pipe:0*-c:v\ lib*) echo "$*" >>"$NOTES" ;; esac
exec "$REAL_FFMPEG" "$@"
NOTING
chmod +x "$work/noting/ffmpeg"
start=$(date +%s.%N)
PATH="$work/noting:$PATH" ${pin[@]+"${pin[@]}"} ./afterglow ${extra[@]+"${extra[@]}"} --record "$work/show$ext" >/dev/null &
program=$!
# The memory it holds, and its helpers together, sampled four times a second: the peaks.
peak_own=0 peak_helpers=0
descendants() { local c; for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do echo "$c"; descendants "$c"; done; }
while kill -0 "$program" 2>/dev/null; do
  own=$(awk '/^VmRSS/ { print $2 }' /proc/$program/status 2>/dev/null || true)
  helpers=0
  for p in $(descendants "$program"); do
    rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$p"/status 2>/dev/null || true)
    helpers=$((helpers + ${rss:-0}))
  done
  [ "${own:-0}" -gt "$peak_own" ] && peak_own=$own
  [ "$helpers" -gt "$peak_helpers" ] && peak_helpers=$helpers
  sleep 0.25
done
wait "$program" || [ $? -eq 75 ]  # 75: the show's normal end
end=$(date +%s.%N)
children_cpu >"$work/cpu1"
read -r busy1 idle1 <<<"$(machine)"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/show$ext")
size=$(stat -c %s "$work/show$ext")
dims=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/show$ext")
awk -v s="$start" -v e="$end" -v len="$length" -v size="$size" -v ext="$ext" -v dims="$dims" \
  -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v cpu="$(awk 'NR == FNR { a = $1; next } { print $1 - a }' "$work/cpu0" "$work/cpu1")" \
  -v busy="$((busy1 - busy0))" -v idle="$((idle1 - idle0))" \
  'BEGIN { w = e - s; printf "%s: show %.1f s recorded in %.1f s: %.2fx real time, %s %.0f MB (%.1f Mbit/s), load %s\n",
           dims, len, w, len / w, ext, size / 1e6, size * 8 / len / 1e6, load
           printf "  the recording took %.0f s of processor time; other work took %.1f processors meanwhile, %.1f were idle\n",
           cpu, (busy / 100 - cpu) / w, idle / 100 / w }'
awk -v own="$peak_own" -v helpers="$peak_helpers" -v n="$(grep -c . "$work/encoders" 2>/dev/null || echo 0)" \
  'BEGIN { printf "  memory at its peak: the program %.2f GB, its helpers together %.2f GB (%d encoders started)\n",
           own / 1e6, helpers / 1e6, n }'

if [ "$parts" = 1 ]; then
  seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
  # A stand-in ffmpeg on PATH that reads the frames and throws them away (the check before the
  # show and the final step still run the real one). At a chosen size in H.264 each encoder of
  # chunks (the one writing to pipe:1) reads its frames and writes only a frame delimiter for
  # each, which the joiner (here a reader of its inputs that drops them) reads; the check's
  # encoders (which cannot be told apart by their words) are real, up to the check's last step.
  mkdir "$work/bin"
  export REAL_FFMPEG CHECKED
  REAL_FFMPEG=$(command -v ffmpeg)
  CHECKED=$work/checked
  cat >"$work/bin/ffmpeg" <<'STAND_IN'
#!/bin/sh
case "$*" in
  *afterglow-probe*-f\ null*) touch "$CHECKED" ;;
  *afterglow-probe*) ;;
  *pipe:1*)
    [ -e "$CHECKED" ] || exec "$REAL_FFMPEG" "$@"
    for a; do [ "$last" = -s ] && size=$a; last=$a; done
    exec perl -e '$n = shift; binmode STDIN; binmode STDOUT; $| = 1;
                  print "\0\0\1\x09\x10" while read(STDIN, $frame, $n) == $n' $((${size%x*} * ${size#*x} * 3 / 2)) ;;
  *pipe:3*) cat <&3 >/dev/null & exec cat >/dev/null ;;  # the joiner with the sound beside
  *pipe:0*) exec cat >/dev/null ;;
esac
exec "$REAL_FFMPEG" "$@"
STAND_IN
  chmod +x "$work/bin/ffmpeg"
  show=$(seconds ./afterglow --headless ${extra[@]+"${extra[@]}"})
  own=$(seconds env PATH="$work/bin:$PATH" ./afterglow ${extra[@]+"${extra[@]}"} --record "$work/parts$ext")
  awk -v len="$length" -v show="$show" -v own="$own" \
    'BEGIN { printf "  the show alone: %.1f s (%.0fx); its frames converted and sent to a reader that drops them: %.1f s (%.1fx)\n",
             show, len / show, own, len / own }'
fi

if [ "$quality" = 1 ]; then
  # The raw recording, doubled the way the encoder gets it, against the decoded video.
  PATH=/nonexistent ./afterglow --record "$work/raw" >/dev/null 2>&1 || [ $? -eq 75 ]
  # Both as 320x200 RGB frame by frame (raw frames through pipes, so no timestamp can pair the
  # wrong two): the video through its own colour tags, the raw file as the full-range BT.601 it is.
  ffmpeg -v info -nostdin \
    -f rawvideo -pix_fmt rgb24 -s 320x200 -r 70 -i <(ffmpeg -v error -nostdin -i "$work/show$ext" \
      -vf format=rgb24,scale=320:200:flags=neighbor -fps_mode passthrough -f rawvideo -) \
    -f rawvideo -pix_fmt rgb24 -s 320x200 -r 70 -i <(ffmpeg -v error -nostdin -i "$work/raw.y4m" \
      -vf scale=in_color_matrix=bt601:in_range=full,format=rgb24 -fps_mode passthrough -f rawvideo -) \
    -lavfi psnr -f null - 2>&1 | grep -o 'PSNR.*'
fi

if [ "$versus" = 1 ]; then
  # The encoder's own settings, from its codec to its pixel format, with x264's threads left to it.
  read -r -a words <<<"$(head -n 1 "$work/encoders")"
  codec=() taking=0 last=
  for w in "${words[@]}"; do
    [ "$w" = -c:v ] && taking=1
    if [ "$taking" = 1 ]; then
      if [ "$last" = -threads ]; then codec+=(0); else codec+=("$w"); fi
      [ "$last" = -pix_fmt ] && break
    fi
    last=$w
  done
  # The key frame every second of a chunked encoder, and its other stream settings.
  for ((i = 0; i + 1 < ${#words[@]}; i++)); do
    [ "${words[i]}" = -x264-params ] && codec+=(-x264-params "${words[i + 1]}")
  done
  fps=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$work/show$ext")
  ./afterglow ${extra[@]+"${extra[@]}"} --record-quality lossless --record "$work/lossless.mkv" >/dev/null 2>&1 || [ $? -eq 75 ]
  ffmpeg -v error -nostdin -i "$work/lossless.mkv" -map 0:v:0 -f rawvideo -pix_fmt yuv420p "$work/frames.yuv"
  rm -f "$work/lossless.mkv" "$work/show$ext"
  alone_start=$(date +%s.%N)
  ${pin[@]+"${pin[@]}"} ffmpeg -v error -nostdin -f rawvideo -pix_fmt yuv420p -s "$dims" -r "$fps" -i "$work/frames.yuv" "${codec[@]}" \
    -f matroska "$work/alone.mkv"
  alone_end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v as="$alone_start" -v ae="$alone_end" -v len="$length" -v codec="${codec[*]}" \
    'BEGIN { printf "  ffmpeg alone on the same frames (%s): %.1f s (%.2fx); the recording at %.2f of its speed\n",
             codec, ae - as, len / (ae - as), (ae - as) / (e - s) }'
fi
