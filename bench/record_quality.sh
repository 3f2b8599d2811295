#!/usr/bin/env bash
# The picture's quality against its bit rate for x264's presets, tunes and rate factors, on the
# show's own frames. A lossless recording at the size gives the frames exactly as the encoders get
# them (the show's pictures, sharp and 4:3 on black); each setting encodes three ten-second parts
# of them (the point cloud, the tunnel, the greetings) and each decoded frame is compared with the
# frame it was made from: PSNR over the Y, U and V planes, the mean over the frames and the worst.
#   bench/record_quality.sh [BUILD_DIR] [--size WxH] [SETTING...]
# A SETTING is "preset:tune:crf" (tune may be empty), e.g. veryfast:animation:18. As in a recording
# at a chosen size, a key frame every second and no B-frames (its chunks are joined in stream order).
set -euo pipefail
build=build
size=1920x1080
settings=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    *:*:*) settings+=("$1") ;;
    *) build=$1 ;;
  esac
  shift
done
[ ${#settings[@]} -gt 0 ] || settings=(ultrafast::7 superfast:animation:18 veryfast::18 veryfast:animation:16
                                      veryfast:animation:18 veryfast:animation:20 faster:animation:18 medium:animation:18)
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
./afterglow --record "$work/reference.mkv" --record-size "$size" --record-quality lossless >/dev/null 2>&1 || [ $? -eq 75 ]
parts=(2100 4200 9100)  # the first frames of the parts: 30 s, 60 s, 130 s
frames=700
for first in "${parts[@]}"; do
  ffmpeg -v error -nostdin -i "$work/reference.mkv" -map 0:v:0 -vf "select=between(n\,$first\,$((first + frames - 1)))" \
    -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$work/in-$first.yuv"
done
rm -f "$work/reference.mkv"
printf "%-24s %10s %10s %10s %8s\n" "preset:tune:crf" "Mbit/s" "PSNR mean" "worst" "fps"
for setting in "${settings[@]}"; do
  IFS=: read -r preset tune crf <<<"$setting"
  bytes=0 n=0 sum=0 worst=999 took=0
  for first in "${parts[@]}"; do
    out="$work/out-$first.mkv"
    start=$(date +%s.%N)
    ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuv420p -s "$size" -r 70 -i "$work/in-$first.yuv" \
      -c:v libx264 -preset "$preset" ${tune:+-tune "$tune"} -crf "$crf" -x264-params keyint=70:min-keyint=70:scenecut=0:bframes=0 \
      -pix_fmt yuv420p -threads 4 -f matroska "$out"
    end=$(date +%s.%N)
    took=$(awk -v t="$took" -v s="$start" -v e="$end" 'BEGIN { print t + e - s }')
    bytes=$((bytes + $(stat -c %s "$out")))
    # Frame by frame through raw frames, so no time stamp can pair the wrong two.
    ffmpeg -v error -nostdin \
      -f rawvideo -pix_fmt yuv420p -s "$size" -r 70 -i <(ffmpeg -v error -nostdin -i "$out" -fps_mode passthrough -f rawvideo -) \
      -f rawvideo -pix_fmt yuv420p -s "$size" -r 70 -i "$work/in-$first.yuv" \
      -lavfi "psnr=stats_file=$work/psnr.log" -f null -
    read -r fn fs fw <<<"$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_avg:/) { split($i, v, ":"); x = v[2] == "inf" ? 99 : v[2]; n++; s += x; if (n == 1 || x < w) w = x } }
                                END { print n, s, w }' "$work/psnr.log")"
    n=$((n + fn))
    sum=$(awk -v a="$sum" -v b="$fs" 'BEGIN { print a + b }')
    worst=$(awk -v a="$worst" -v b="$fw" 'BEGIN { print b < a ? b : a }')
  done
  awk -v name="$setting" -v bytes="$bytes" -v n="$n" -v sum="$sum" -v worst="$worst" -v took="$took" \
    'BEGIN { printf "%-24s %10.1f %10.2f %10.2f %8.0f\n", name, bytes * 8 / (n / 70) / 1e6, sum / n, worst, n / took }'
done
