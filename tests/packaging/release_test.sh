#!/usr/bin/env bash
# scripts/release.sh in a fresh clone of this checkout's commit, with a short video (the whole
# show at 1920x1080 is for the real release only): release/ holds every part, SHA256SUMS names
# each of them and checks, and each part opens as what it claims to be (the library's packages:
# the C example they carry builds against them).
# Usage: release_test.sh [REPO]   (default: the checkout this script is in)
set -euo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-release-test-XXXXXX")
trap 'WINEPREFIX=$work/clone/build-release-win/wine wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$repo" "$work/clone"
# The Windows libraries this checkout made already serve the clone's release too.
[ -f "$repo/build-win/deps/.done" ] && export DEMO_WINDOWS_DEPS=$repo/build-win/deps
"$work/clone/scripts/release.sh" --short-video >"$work/log" 2>&1 || { tail -n 40 "$work/log"; exit 1; }
cd "$work/clone/release"
version=$(sed -n 's/^project(afterglow VERSION \([0-9.]*\).*/\1/p' ../CMakeLists.txt)
fail=0
for f in "afterglow_${version}_amd64.deb" "libxmkit1_${version}_amd64.deb" "libxmkit-dev_${version}_amd64.deb" \
         "afterglow-$version-source.tar.gz" "afterglow-$version-web.zip" \
         "afterglow-$version-win64.zip" \
         "afterglow-$version-short.mp4" "afterglow-$version-screenshot.png" "afterglow-$version.nfo" SHA256SUMS; do
  [ -s "$f" ] || { echo "release/ lacks $f"; fail=1; }
done
sha256sum --quiet -c SHA256SUMS || fail=1
listed=$(awk '{print $2}' SHA256SUMS | sort)
present=$(ls | grep -vx SHA256SUMS | sort)
[ "$listed" = "$present" ] || { echo "SHA256SUMS names $listed, release/ holds $present"; fail=1; }
dpkg-deb -f "afterglow_${version}_amd64.deb" Package | grep -x afterglow >/dev/null || fail=1
# The library's two packages unpacked into a root of their own: the C example that libxmkit-dev
# carries builds with one pkg-config line, links the shared library and renders the show's music
# as the release's xmrender does.
root=$work/root
for package in libxmkit1 libxmkit-dev; do dpkg-deb -x "${package}_${version}_amd64.deb" "$root"; done
pcdir=$(dirname "$(find "$root" -name xmkit.pc -print -quit)")
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs xmkit)
music=$work/clone/build-release/data/zemba.xm
if cc -std=c11 -Wall -Wextra -Werror "$root/usr/share/doc/libxmkit-dev/examples/render_wav.c" $flags \
     -o "$work/render_wav"; then
  readelf -d "$work/render_wav" | grep -q 'NEEDED.*\[libxmkit\.so\.1\]' || { echo "the example does not link libxmkit.so.1"; fail=1; }
  LD_LIBRARY_PATH="$(dirname "$pcdir")" "$work/render_wav" "$music" "$work/example.wav" || fail=1
  "$work/clone/build-release/xmrender" "$music" -o "$work/xmrender.wav" --quiet || fail=1
  cmp -s "$work/example.wav" "$work/xmrender.wav" || { echo "the packaged example renders otherwise than xmrender"; fail=1; }
else
  echo "the C example does not build against libxmkit-dev: $flags"; fail=1
fi
tar tzf "afterglow-$version-source.tar.gz" | grep -x "afterglow-$version/play.sh" >/dev/null || { echo "no play.sh in the source"; fail=1; }
for f in afterglow.wasm index.html LICENSE font.js.LICENSE.txt; do
  unzip -l "afterglow-$version-web.zip" | grep "afterglow-$version-web/$f\$" >/dev/null || { echo "no $f in the site"; fail=1; }
done
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "afterglow-$version-short.mp4" | sort -u | tr '\n' ' ')
case "$streams" in *audio*video*) ;; *) echo "the video holds: $streams"; fail=1 ;; esac
grep -q "MIT" "afterglow-$version.nfo" || fail=1
# The Windows zip unpacked in a folder of its own plays under wine, started from another folder:
# the picture at 20 s is the Linux program's (the release's screenshot), byte for byte.
mkdir -p "$work/unpacked/any folder" "$work/elsewhere"
unzip -q "afterglow-$version-win64.zip" -d "$work/unpacked/any folder"
win="$work/unpacked/any folder/afterglow-$version-win64"
for f in afterglow.exe xmrender.exe pcxview.exe SDL2.dll data/zemba.xm "afterglow-$version.nfo" LICENSE.txt \
         licenses/SDL2.txt licenses/libpng.txt licenses/zlib.txt; do
  [ -s "$win/$f" ] || { echo "the Windows zip lacks $f"; fail=1; }
done
status=0
(cd "$work/elsewhere" && DEMO_WINEPREFIX=$work/clone/build-release-win/wine timeout 300 \
  "$work/clone/scripts/wine_run.sh" "$win/afterglow.exe" --headless --snap 20 >/dev/null 2>"$work/win.err") || status=$?
[ "$status" -eq 75 ] || { echo "afterglow.exe from the zip ended with $status: $(head -c 300 "$work/win.err")"; fail=1; }
cmp -s "$work/elsewhere/snap-20.000.png" "afterglow-$version-screenshot.png" ||
  { echo "afterglow.exe from the zip shows another picture at 20 s"; fail=1; }
exit "$fail"
