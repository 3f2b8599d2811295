#!/usr/bin/env bash
# cmake --install into a temporary prefix: every file a user or a desktop looks for is there,
# the man pages name every option --help names, and the installed program, run from another
# folder, finds its data through its own location and shows the build tree's pictures.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/afterglow-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/snapshots_match.sh"

prefix="$work/some prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in bin/afterglow bin/xmrender bin/pcxview share/afterglow/data/zemba.xm share/afterglow/data/design1.pcx \
         share/man/man1/afterglow.1.gz share/man/man1/xmrender.1.gz share/man/man1/pcxview.1.gz \
         share/applications/afterglow.desktop share/metainfo/afterglow.metainfo.xml \
         share/icons/hicolor/16x16/apps/afterglow.png share/icons/hicolor/48x48/apps/afterglow.png \
         share/icons/hicolor/256x256/apps/afterglow.png share/doc/afterglow/README.md \
         share/doc/afterglow/LICENSE share/doc/afterglow/copyright share/doc/afterglow/changelog.gz; do
  [ -s "$prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
for program in afterglow xmrender pcxview; do
  [ -s "$prefix/share/man/man1/$program.1.gz" ] || continue
  man=$(zcat "$prefix/share/man/man1/$program.1.gz" | sed 's/\\-/-/g')
  for option in $("$prefix/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "^\.B .*$option" <<<"$man" || { echo "man $program lacks $option"; fail=1; }
  done
done
mkdir "$work/elsewhere"
snapshots_match "$prefix/bin/afterglow" "$work/elsewhere" || fail=1
# A picture missing from the installed data is named with the path the program looked at.
rm "$prefix/share/afterglow/data/slut.pcx"
said=$(cd "$work/elsewhere" && "$prefix/bin/afterglow" --headless fastlane 2>&1 >/dev/null || true)
grep -qF "$prefix/share/afterglow/data/slut.pcx" <<<"$said" || { echo "the missing picture was not named: $said"; fail=1; }
exit "$fail"
