#!/usr/bin/env bash
# Builds zlib, libpng and SDL2 for 64-bit Windows with the mingw-w64 cross compilers, from
# Debian's source packages, into BUILD/deps (default build-win/deps), once: a second run finds
# BUILD/deps/.done and does nothing. apt reads a source list of this build's own (BUILD/apt), so
# the system's lists and caches are left as they are; nothing comes from outside Debian's archive.
# Usage: scripts/windows_deps.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-win}")
deps=$build/deps
[ -f "$deps/.done" ] && exit 0

host=x86_64-w64-mingw32
jobs=$(( $(nproc) > 6 ? 6 : $(nproc) ))
apt=$build/apt
src=$build/deps-src
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src" "$deps"

# The archive the machine already uses (deb822 .sources or one-line .list), its source form.
uri=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
[ -n "$uri" ] || uri=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\(http[^ ]*\/debian\)\/\{0,1\} .*/\2/p' \
                        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n1)
[ -n "$uri" ] || { echo "windows_deps: no Debian archive in /etc/apt/sources.list*" >&2; exit 1; }
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$apt/sources.list"
aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=/nonexistent
         -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root)
apt-get "${aptopts[@]}" update -qq

unpacked() { find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1; }
for pkg in zlib libpng1.6 libsdl2; do
  if [ -z "$(unpacked "$pkg")" ]; then
    (cd "$src" && apt-get "${aptopts[@]}" source -qq "$pkg" >/dev/null)
  fi
done

export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig
cross=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$deps"
       -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_BUILD_TYPE=Release -G Ninja)

# zlib: its library's sources compiled as they are (Debian's source leaves out its win32 makefile).
z=$(unpacked zlib)
mkdir -p "$src/zlib-build"
for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
         trees uncompr zutil; do
  $host-gcc -O2 -c "$z/$c.c" -o "$src/zlib-build/$c.o"
done
rm -f "$deps/lib/libz.a"
mkdir -p "$deps/lib" "$deps/include"
$host-ar rcs "$deps/lib/libz.a" "$src"/zlib-build/*.o
install -m644 "$z/zlib.h" "$z/zconf.h" "$deps/include/"
install -D -m644 "$z/LICENSE" "$deps/licenses/zlib.txt"

# libpng: static, against that zlib.
p=$(unpacked libpng1.6)
cmake -S "$p" -B "$src/png-build" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include" >/dev/null
cmake --build "$src/png-build" -j"$jobs" >/dev/null
cmake --install "$src/png-build" >/dev/null
install -D -m644 "$p/LICENSE" "$deps/licenses/libpng.txt"

# SDL2: the DLL beside the programs (its licence allows either; the DLL can be replaced).
s=$(unpacked libsdl2)
cmake -S "$s" -B "$src/sdl-build" "${cross[@]}" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF >/dev/null
cmake --build "$src/sdl-build" -j"$jobs" >/dev/null
cmake --install "$src/sdl-build" >/dev/null
install -D -m644 "$s/LICENSE.txt" "$deps/licenses/SDL2.txt"

touch "$deps/.done"
echo "windows_deps: zlib, libpng and SDL2 for $host in $deps"
