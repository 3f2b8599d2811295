#!/usr/bin/env bash
# scripts/release.sh in a fresh clone of this checkout's commit, with a short video (the whole
# show at 1920x1080 is for the real release only): release/ holds every part, SHA256SUMS names
# each of them and checks, and each part opens as what it claims to be.
# Usage: release_test.sh [REPO]   (default: the checkout this script is in)
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-release-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$repo" "$work/clone"
"$work/clone/scripts/release.sh" --short-video >"$work/log" 2>&1 || { tail -n 40 "$work/log"; exit 1; }
cd "$work/clone/release"
version=$(sed -n 's/^project(afterglow VERSION \([0-9.]*\).*/\1/p' ../CMakeLists.txt)
fail=0
for f in "afterglow_${version}_amd64.deb" "afterglow-$version-source.tar.gz" "afterglow-$version-web.zip" \
         "afterglow-$version-short.mp4" "afterglow-$version-screenshot.png" "afterglow-$version.nfo" SHA256SUMS; do
  [ -s "$f" ] || { echo "release/ lacks $f"; fail=1; }
done
sha256sum --quiet -c SHA256SUMS || fail=1
listed=$(awk '{print $2}' SHA256SUMS | sort)
present=$(ls | grep -vx SHA256SUMS | sort)
[ "$listed" = "$present" ] || { echo "SHA256SUMS names $listed, release/ holds $present"; fail=1; }
dpkg-deb -f "afterglow_${version}_amd64.deb" Package | grep -x afterglow >/dev/null || fail=1
tar tzf "afterglow-$version-source.tar.gz" | grep -x "afterglow-$version/play.sh" >/dev/null || { echo "no play.sh in the source"; fail=1; }
unzip -l "afterglow-$version-web.zip" | grep "afterglow-$version-web/afterglow.wasm" >/dev/null || { echo "no wasm in the site"; fail=1; }
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "afterglow-$version-short.mp4" | sort | tr '\n' ' ')
[ "$streams" = "audio video " ] || { echo "the video holds: $streams"; fail=1; }
grep -q "MIT" "afterglow-$version.nfo" || fail=1
exit "$fail"
