#!/usr/bin/env bash
# xmkit as other programs take it: installed into a temporary prefix, the C example built with one
# pkg-config line and the C++ one through the CMake package; the project added to another by
# add_subdirectory and by FetchContent. Every program's WAV must be xmrender's, byte for byte.
#   consumers.sh BUILD SOURCE MODULE
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) module=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/xmkit-consumers-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

for component in libxmkit1 libxmkit-dev; do
  cmake --install "$build" --component "$component" --prefix "$work/prefix" >/dev/null
done
libdir=$(dirname "$(find "$work/prefix" -name libxmkit.so -print -quit)")
[ -n "$libdir" ] || fail "no libxmkit.so installed"
[ -f "$work/prefix/include/xmkit/xmkit.h" ] || fail "no include/xmkit/xmkit.h installed"
# Rendering needs nothing but the C and C++ runtimes.
needed=$(readelf -d "$libdir/libxmkit.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 " ] || fail "libxmkit.so needs: $needed"
soname=$(readelf -d "$libdir/libxmkit.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libxmkit.so.1 ] || fail "SONAME $soname"

"$build/xmrender" "$module" -o "$work/xmrender.wav" --quiet

# C, through pkg-config.
flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs xmkit)
cc -std=c11 -Wall -Wextra -Werror "$source/examples/c/render_wav.c" $flags -o "$work/c_render"
LD_LIBRARY_PATH="$libdir" "$work/c_render" "$module" "$work/c.wav"
cmp "$work/xmrender.wav" "$work/c.wav" || fail "the C example's WAV differs from xmrender's"

# C++, through the CMake package.
cmake -S "$source/examples/cpp" -B "$work/cpp" "${generator[@]}" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cpp" >/dev/null
"$work/cpp/render_wav" "$module" "$work/cpp.wav" 2>/dev/null
cmp "$work/xmrender.wav" "$work/cpp.wav" || fail "the C++ example's WAV differs from xmrender's"

# The sources inside another project's build.
for how in add_subdirectory FetchContent; do
  cmake -S "$source/tests/package/embed" -B "$work/$how" "${generator[@]}" -DHOW=$how -DXMKIT_SOURCE="$source" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "$how: the project does not configure"
  cmake --build "$work/$how" -j 4 >/dev/null || fail "$how: the project does not build"
  "$work/$how/render_wav" "$module" "$work/$how.wav"
  cmp "$work/xmrender.wav" "$work/$how.wav" || fail "$how: the WAV differs from xmrender's"
done
echo "all consumers render as xmrender does"
