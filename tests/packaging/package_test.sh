#!/usr/bin/env bash
# cpack -G DEB from the build tree: the package holds exactly what cmake --install puts under
# /usr for the show (its component), lintian finds no error in it, and its program, unpacked anywhere, shows the build tree's
# pictures.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/snapshots_match.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null
deb=$(ls "$work"/out/afterglow_*_amd64.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$work/packaged"
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --component afterglow >/dev/null
(cd "$work/stage" && find . -type f -o -type l | cut -c2- | sort) >"$work/installed"
fail=0
diff -u "$work/installed" "$work/packaged" || { echo "the package holds other files than the install"; fail=1; }
# Read whole: lintian's own status would hide grep's under pipefail.
errors=$(lintian "$deb" 2>&1 | grep '^E:' || true)
[ -z "$errors" ] || { echo "$errors"; fail=1; }
dpkg-deb -x "$deb" "$work/unpacked"
mkdir "$work/elsewhere"
snapshots_match "$work/unpacked/usr/bin/afterglow" "$work/elsewhere" || fail=1
exit "$fail"
