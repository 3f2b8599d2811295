# Sourced by the packaging tests: snapshots_match PROGRAM DIR runs PROGRAM headless from DIR (a
# folder without data/) and says whether its pictures are the build tree's, byte for byte.
snapshots_match() {
  local program=$1 dir=$2 out status=0
  out=$(mktemp -d "$work/snaps-XXXXXX")
  (cd "$dir" && "$program" --headless fastlane --snap 1,12.5 --snap-dir "$out/installed" >/dev/null 2>&1) || status=$?
  [ "$status" -eq 75 ] || { echo "$program ended with $status, not the show's end (75)"; return 1; }
  status=0
  (cd "$dir" && "$build/afterglow" --headless fastlane --snap 1,12.5 --snap-dir "$out/built" >/dev/null 2>&1) || status=$?
  [ "$status" -eq 75 ] || { echo "the build tree's program ended with $status"; return 1; }
  for f in snap-1.000.png snap-12.500.png; do
    cmp -s "$out/built/$f" "$out/installed/$f" || { echo "$f differs from the build tree's"; return 1; }
  done
}
