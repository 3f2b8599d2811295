#!/usr/bin/env bash
# cpack -G DEB from the build tree: each package (afterglow, libxmkit1, libxmkit-dev) holds exactly
# what cmake --install puts under /usr for its component, lintian finds no error or warning in
# any of them, and the show's program, unpacked anywhere, shows the build tree's pictures.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/snapshots_match.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
fail=0
for package in afterglow libxmkit1 libxmkit-dev; do
  deb=$(ls "$work"/out/"$package"_*_amd64.deb)
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$work/$package.packaged"
  DESTDIR="$work/stage-$package" cmake --install "$build" --prefix /usr --component "$package" >/dev/null
  (cd "$work/stage-$package" && find . -type f -o -type l | cut -c2- | sort) >"$work/$package.installed"
  diff -u "$work/$package.installed" "$work/$package.packaged" ||
    { echo "$package holds other files than its install"; fail=1; }
  # Read whole: lintian's own status would hide grep's under pipefail.
  said=$(lintian "$deb" 2>&1 | grep '^[EW]:' || true)
  [ -z "$said" ] || { echo "lintian on $package: $said"; fail=1; }
done
dpkg-deb -f "$work"/out/libxmkit-dev_*_amd64.deb Depends | grep -x 'libxmkit1 (= [0-9.]*)' >/dev/null ||
  { echo "libxmkit-dev does not depend on its libxmkit1"; fail=1; }
deb=$(ls "$work"/out/afterglow_*_amd64.deb)
dpkg-deb -x "$deb" "$work/unpacked"
mkdir "$work/elsewhere"
snapshots_match "$work/unpacked/usr/bin/afterglow" "$work/elsewhere" || fail=1
exit "$fail"
