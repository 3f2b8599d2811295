#!/usr/bin/env bash
# Sets everything up, builds, and plays the show. Arguments go to the program, which runs in the
# caller's directory (so --record and --snap-dir write there) and finds data/ beside itself.
#   ./play.sh --web [--port N]   builds the web version and serves it on http://127.0.0.1:8000/
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")"
here=$PWD

if [ "${1:-}" = --web ]; then
  shift
  port=8000
  while [ $# -gt 0 ]; do
    case "$1" in
      --port) port=${2:?--port needs a number}; shift 2 ;;
      --port=*) port=${1#--port=}; shift ;;
      *) echo "play.sh --web: unknown argument $1 (only --port N)" >&2; exit 2 ;;
    esac
  done
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "play.sh: bad port $port" >&2; exit 2; }
  scripts/setup.sh web
  export NODE_PATH=/usr/share/nodejs  # Debian's acorn, for emscripten's JavaScript optimiser
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build build-web
  echo "The show is at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
fi

scripts/setup.sh play
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
cmake --build build
cd "$caller"
exec "$here/build/demo" "$@"
