#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/setup.sh play|record|serve|web|windows|release|test
#   play: the native program; record: also ffmpeg, for recordings (./play.sh --record FILE);
#   serve: only what the site server needs (python3); web: also the WebAssembly build (./play.sh --web);
#   windows: the cross build for Windows and its tests under wine: the mingw-w64 compilers, wine,
#     and zlib, libpng and SDL2 built from Debian's source packages into build-win/deps (once);
#     then: cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH="$PWD/build-win/deps"
#   release: what scripts/release.sh needs (the web build, ffmpeg, zip, lintian);
#   test: everything the tests use, the browser tests' chromium and npm driver among them.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-play}

build_pkgs=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev)
# Emscripten's JavaScript optimiser needs Debian's acorn (NODE_PATH=/usr/share/nodejs); the page's
# text screen is drawn in a console font of console-setup-linux.
serve_pkgs=(python3)
web_pkgs=(emscripten node-acorn console-setup-linux "${serve_pkgs[@]}")
# dpkg-dev: apt-get source unpacks with dpkg-source; Xvfb and xdotool: the window test under wine;
# libgtest-dev: the GoogleTest sources the Windows build compiles its test of the system forms with.
windows_pkgs=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev xvfb xauth xdotool zip
             libgtest-dev)
release_pkgs=(ffmpeg zip lintian "${windows_pkgs[@]}")
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm
           openmpt123 libopenmpt-dev xmp libxmp-dev imagemagick netpbm xvfb xauth xdotool libxfixes-dev sox ffmpeg chromium
           firefox-esr pulseaudio pulseaudio-utils "${release_pkgs[@]}")
case "$mode" in
  play) pkgs=("${build_pkgs[@]}") ;;
  record) pkgs=("${build_pkgs[@]}" ffmpeg) ;;
  serve) pkgs=("${serve_pkgs[@]}") ;;
  web) pkgs=("${build_pkgs[@]}" "${web_pkgs[@]}") ;;
  windows) pkgs=("${build_pkgs[@]}" "${windows_pkgs[@]}") ;;
  release) pkgs=("${build_pkgs[@]}" "${web_pkgs[@]}" "${release_pkgs[@]}") ;;
  test) pkgs=("${build_pkgs[@]}" "${web_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: scripts/setup.sh play|record|serve|web|windows|release|test" >&2; exit 2 ;;
esac
# The machine may bring its own node and npm; Debian's only when there are none.
case "$mode" in web|release|test) command -v npm >/dev/null || pkgs+=(npm) ;; esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  # Through env, as sudo drops the front end from the environment and a package (keyboard-configuration)
  # would stop at a question on a terminal.
  apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's WebM muxer for Save video (npm's webm-muxer, bundled into the site by the web build).
case "$mode" in
  web|release|test)
    if ! grep -qs '"version": "5.1.4"' cmake/web_muxer/node_modules/webm-muxer/package.json; then
      echo "Installing the page's WebM muxer"
      npm install --prefix cmake/web_muxer --no-audit --no-fund --loglevel=error >/dev/null
    fi ;;
esac

# The browser tests' driver (puppeteer-core drives Debian's chromium; it downloads no browser).
if [ "$mode" = test ]; then
  want=$(sed -n 's/.*"puppeteer-core": "\(.*\)".*/\1/p' tests/web/package.json)
  have=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' tests/web/node_modules/puppeteer-core/package.json 2>/dev/null || true)
  if [ "$have" != "$want" ]; then
    echo "Installing the browser tests' npm packages"
    npm install --prefix tests/web --no-audit --no-fund --loglevel=error >/dev/null
  fi
fi

# The Windows cross build's zlib, libpng and SDL2, from Debian's source packages, built once.
case "$mode" in
  windows|release|test) [ -f "${DEMO_WINDOWS_DEPS:-/nonexistent}/.done" ] || scripts/windows_deps.sh build-win ;;
esac
