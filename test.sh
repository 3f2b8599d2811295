#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the normal build, the browser tests of the
# WebAssembly build in chromium and Firefox (one file at a time, so the real-time one has the
# machine; the later stages' builds compile during Firefox's at the lowest priority), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the tests that run threads of ours under
# ThreadSanitizer (ctest label `threaded`, cmake/threaded_tests.cmake), and each fuzz target for a
# few seconds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# ctest's own summary lines, kept for the closing count.
run_ctest() { ctest "$@" | tee -a "$summary"; }
fuzz_seconds=${FUZZ_SECONDS:-10}

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DDEMO_TESTS=ON -DDEMO_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest --test-dir build --output-on-failure -j "$jobs"

# The Windows cross build (its zlib, libpng and SDL2 made once by scripts/setup.sh) under wine,
# held to the Linux build's pictures, sound, words and statuses.
echo "== Windows: the cross build under wine"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH="$PWD/build-win/deps" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
cmake --build build-win -j "$jobs"
tests/windows/wine_test.sh build build-win | tee -a "$summary"

# The sanitizer and fuzz builds, compiled while Firefox's browser tests run, at the lowest
# priority so that those keep the processors they need (chromium's, which measure the page's
# processor time, have the machine to themselves). In a process group of their own, so that a
# failing stage ends them with it.
later_log=$(mktemp)
trap 'rm -f "$summary" "$later_log"; [ -z "${later:-}" ] || kill -- "-$later" 2>/dev/null || true' EXIT
start_later_builds() {
  JOBS=$jobs setsid bash -c '
    set -e
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DDEMO_SANITIZE=ON -DDEMO_BENCH=OFF >/dev/null
    nice -n 19 cmake --build build-asan -j "$JOBS"
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DDEMO_TSAN=ON -DDEMO_BENCH=OFF >/dev/null
    nice -n 19 cmake --build build-tsan -j "$JOBS" --target threaded_tests
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    nice -n 19 cmake --build build-fuzz -j "$JOBS"
  ' >"$later_log" 2>&1 &
  later=$!
}

echo "== browser: the WebAssembly build in headless chromium and Firefox"
export NODE_PATH=/usr/share/nodejs  # Debian's acorn, for emscripten's JavaScript optimiser
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build-web -j "$jobs"
# Each browser test within five minutes (the longest plays the skip-word show in real time), so a
# hang fails by name.
for browser in chromium firefox; do
  [ "$browser" = chromium ] || start_later_builds
  web_log=build-web/browser-tests-$browser.tap
  DEMO_BROWSER=$browser DEMO_BUILD_DIR=build DEMO_WEB_SITE=build-web/site \
    node --test --test-concurrency=1 --test-timeout=300000 --test-reporter=tap tests/web/ > "$web_log" || {
    tail -n 80 "$web_log"; exit 1; }
  # The browser tests' count, in ctest's words for the closing line.
  awk -v b="$browser" '/^# pass / {p = $3} /^# fail / {f = $3} END {
    printf "%s: %d%% tests passed, %d tests failed out of %d\n", b, (p + f ? 100 * p / (p + f) : 100), f, p + f }' "$web_log" \
    | tee -a "$summary"
done

echo "== the sanitizer and fuzz builds"
wait "$later" || { tail -n 80 "$later_log"; exit 1; }
later=
tail -n 3 "$later_log"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (the tests that run threads of ours)"
TSAN_OPTIONS=halt_on_error=1 run_ctest --test-dir build-tsan --output-on-failure -L threaded -j "$jobs"

echo "== fuzz targets, ${fuzz_seconds}s each"
for f in build-fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=fuzz/corpus/${name#fuzz_}
  mkdir -p "build-fuzz/work/$name"
  seeds=()
  [ -d "$corpus" ] && seeds+=("$corpus")
  echo "-- $name"
  # The targets stop at the first sanitizer report; the input that made it is kept beside the log.
  log=build-fuzz/$name.log
  "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="build-fuzz/$name-" \
    "build-fuzz/work/$name" "${seeds[@]}" 2> "$log" && ! grep -qE 'runtime error:|ERROR: [A-Za-z]+Sanitizer' "$log" || {
    tail -n 40 "$log"; ls build-fuzz/"$name"-* 2>/dev/null || true; exit 1; }
done
# The release in a fresh clone of this commit: every part and its sums (a short video: the whole
# show at 1920x1080 is for a real release only). About half a minute on 15 processors.
echo "== scripts/release.sh in a clone, with a short video"
tests/packaging/release_test.sh
echo "release: 100% tests passed, 0 tests failed out of 1" >>"$summary"

fuzzers=$(ls build-fuzz/fuzz_* 2>/dev/null | grep -vc '\.log$' || true)
total=$(awk '/tests passed, .* tests failed out of/ {n += $NF; f += $(NF-5)} END {print n+0, f+0}' "$summary")
read -r ran failed <<<"$total"
echo "all test stages passed (and $fuzzers fuzz targets ran clean)"
echo "tests: $((ran - failed)) passed, $failed failed"
