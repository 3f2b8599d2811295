#!/usr/bin/env bash
# Sets everything up, builds, and plays the show. Arguments go to the program, which runs in the
# caller's directory (so --record and --snap-dir write there) and finds data/ beside itself.
#   ./play.sh --web [--port N] [--host ADDR]   builds the web version and serves it on
#                                http://127.0.0.1:8000/ (or ADDR, e.g. 0.0.0.0 for a phone on the network)
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
here=$PWD

if [ "${1:-}" = --web ]; then
  shift
  # The address is checked before the build (a typo or a taken port costs no build), with the
  # server's python3 installed first on a machine that lacks it.
  scripts/setup.sh serve
  python3 scripts/serve_site.py build-web/site --check "$@"
  scripts/setup.sh web
  export NODE_PATH=/usr/share/nodejs  # Debian's acorn, for emscripten's JavaScript optimiser
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build build-web
  exec python3 scripts/serve_site.py build-web/site "$@"
fi

# A recording wants ffmpeg (without it the program writes the raw frames and sound).
setup=play
for arg in "$@"; do
  case "$arg" in --record|--record=*) setup=record ;; esac
done
scripts/setup.sh "$setup"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
cmake --build build
cd "$caller"
exec "$here/build/afterglow" "$@"
