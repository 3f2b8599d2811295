#!/usr/bin/env bash
# Line coverage that each fuzz target's seed corpus reaches in the code the target exercises:
# builds the targets with clang's source-based coverage in build-fuzz-cov/, runs every seed once
# and prints llvm-cov's per-file report. Usage: scripts/fuzz-coverage.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz-cov
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$out" -j 6 >/dev/null

# What each target is for: the sources its report covers (the decoder alone: by function).
declare -A sources=(
  [pcx_decode]="-show-functions src/gfx/pcx.cpp"
  [pcx_load]="src/gfx/pcx.cpp src/host/pc/dosfile.cpp src/host/pc/input_file.cpp"
  [xm_play]="src/kit/format src/kit/replay src/kit/mix"
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(pcx_decode pcx_load xm_play)
for t in "${targets[@]}"; do
  rm -f "$out/$t.profraw"
  LLVM_PROFILE_FILE="$out/$t.profraw" "$out/fuzz_$t" -runs=0 "fuzz/corpus/$t" >/dev/null 2>&1
  llvm-profdata merge -o "$out/$t.profdata" "$out/$t.profraw"
  echo "== $t"
  # shellcheck disable=SC2086
  llvm-cov report "$out/fuzz_$t" -instr-profile="$out/$t.profdata" ${sources[$t]} |
    awk 'NF > 3 && !/^-/ {print $1, ($1 == "Filename" || $1 == "Name") ? "lines" : $(NF-3)}' | column -t
done
