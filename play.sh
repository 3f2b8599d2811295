#!/usr/bin/env bash
# Sets everything up, builds, and plays the show. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh play
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF >/dev/null
cmake --build build
cd build
exec ./demo "$@"
