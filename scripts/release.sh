#!/usr/bin/env bash
# Makes release/: the Debian packages (the show, and the sound kit's library: libxmkit1 and
# libxmkit-dev), the source archive, the web site as a .zip for any static
# host, the Windows build as a .zip (the three programs, SDL2.dll, the data set, the info file and
# the licences), a 1920x1080 MP4 of the whole show at the loudness video sites play (-14 LUFS), a PNG
# screenshot, the info file, and SHA256SUMS over them all. Installs what it needs first.
#
# Usage: scripts/release.sh [--short-video]
#   --short-video  the video holds only the last seconds of the skip-word show, at 640x480 (the
#                  tests' setting: the same steps, a fraction of the time)
#
# Two runs from one commit on one machine give the same bytes: every archive's times are the
# commit's (SOURCE_DATE_EPOCH), its files in name order, owned by root; the video's encoders
# split the show by the machine's processor count, so on another machine it may differ.
# Each part is a function part_NAME that writes into "$out"; a platform's part (a Windows zip)
# is one more function and one more name in `parts`.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
short_video=0
case "${1:-}" in
  "") ;;
  --short-video) short_video=1 ;;
  *) echo "usage: scripts/release.sh [--short-video]" >&2; exit 2 ;;
esac

scripts/setup.sh release
version=$(sed -n 's/^project(afterglow VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export TZ=UTC LC_ALL=C
out=$root/release
build=$root/build-release
web=$root/build-release-web
windows=$root/build-release-win
# The Windows build's libraries, made once by scripts/setup.sh (another checkout's may be named).
windows_deps=${DEMO_WINDOWS_DEPS:-$root/build-win/deps}
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-release-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A zip of a folder's files, in name order, every file dated at the commit.
zip_folder() {
  local dir=$1 zip=$2
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$dir/.." && find "$(basename "$dir")" -type f | sort | zip -X -q -9 "$zip" -@)
}

build_native() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
}

part_deb() {
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null
  local package
  for package in afterglow libxmkit1 libxmkit-dev; do cp "$work"/deb/"$package"_"$version"_*.deb "$out/"; done
}

part_source() {
  git archive --format=tar.gz --prefix="afterglow-$version/" -o "$out/afterglow-$version-source.tar.gz" HEAD
}

part_web() {
  NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B "$web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build "$web" -j "$(nproc)" >/dev/null
  cp -r "$web/site" "$work/afterglow-$version-web"
  # The text screen's font is drawn from a console font of Debian's console-setup-linux; its
  # licence goes with it.
  { echo "font.js holds the glyphs of Uni2-VGA16 from Debian's console-setup-linux, whose fonts' licences follow."
    echo
    zcat /usr/share/doc/console-setup-linux/copyright.fonts.gz; } >"$work/afterglow-$version-web/font.js.LICENSE.txt"
  cp LICENSE "$work/afterglow-$version-web/LICENSE"
  zip_folder "$work/afterglow-$version-web" "$out/afterglow-$version-web.zip"
}

part_video() {
  local args=(--record "$out/afterglow-$version-1920x1080.mp4" --record-size 1920x1080 --record-loudness -14)
  if [ "$short_video" = 1 ]; then
    # The show's length, as the program states it when asked to start past it.
    local length
    length=$("$build/afterglow" --headless fastlane --seek 86400 2>&1 || true)
    length=$(sed -n 's/.*end of the show (\([0-9.]*\) s).*/\1/p' <<<"$length")
    args=(--record "$out/afterglow-$version-short.mp4" --record-size 640x480 --record-loudness -14
          fastlane --seek "$(awk -v l="$length" 'BEGIN {print int(l) - 3}')")
  fi
  local status=0
  (cd "$work" && "$build/afterglow" "${args[@]}" >/dev/null 2>"$work/video.log") || status=$?
  [ "$status" -eq 75 ] || { cat "$work/video.log" >&2; echo "the recording ended with $status" >&2; return 1; }
}

part_screenshot() {
  (cd "$work" && "$build/afterglow" --headless --snap 20 --snap-dir "$work/snap" >/dev/null 2>&1) || [ $? -eq 75 ]
  cp "$work/snap/snap-20.000.png" "$out/afterglow-$version-screenshot.png"
}

part_windows() {
  cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$windows_deps" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
  cmake --build "$windows" -j "$(nproc)" >/dev/null
  local dir=$work/afterglow-$version-win64
  mkdir -p "$dir/licenses"
  cp "$windows"/{afterglow,xmrender,pcxview}.exe "$windows/SDL2.dll" "$dir/"
  cp -r "$windows/data" "$dir/data"
  rm -f "$dir/data/.stamp"
  cp "$out/afterglow-$version.nfo" "$dir/"
  cp LICENSE "$dir/LICENSE.txt"
  for lib in SDL2 libpng zlib; do cp "$windows_deps/licenses/$lib.txt" "$dir/licenses/"; done
  zip_folder "$dir" "$out/afterglow-$version-win64.zip"
}

part_info() {
  local deb
  deb=$(cd "$out" && ls afterglow_"$version"_*.deb)
  sed -e "s/@VERSION@/$version/g" -e "s/@DEB@/$deb/g" packaging/afterglow.nfo.in >"$out/afterglow-$version.nfo"
}

parts=(deb source web video screenshot info windows)
build_native
for part in "${parts[@]}"; do
  echo "== $part"
  "part_$part"
done
find "$out" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort | xargs sha256sum >SHA256SUMS)
echo "release/:"
(cd "$out" && ls -l --time-style=+ | tail -n +2)
