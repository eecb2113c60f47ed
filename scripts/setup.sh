#!/bin/sh
# Installs what the two builds and the tests need on a fresh Debian machine:
# the native toolchain pieces, the mingw-w64 i686 cross compiler, Wine with its
# 32-bit part, GoogleTest sources, Google Benchmark, the picture codecs kvt
# reads and writes files with (libpng, libjpeg-turbo, libtiff, libwebp,
# giflib), libffi, Xvfb, and clang with its libFuzzer and sanitizer runtimes
# for the fuzz build.
# Does nothing when everything is already present.
set -eu

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || command -v i686-w64-mingw32-g++ >/dev/null 2>&1 || need="$need g++-mingw-w64-i686"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
[ -f /usr/include/png.h ] || [ -f /usr/include/libpng16/png.h ] || need="$need libpng-dev"
[ -f /usr/include/jpeglib.h ] || [ -f /usr/include/x86_64-linux-gnu/jpeglib.h ] || need="$need libjpeg-dev"
[ -f /usr/include/x86_64-linux-gnu/tiffio.h ] || [ -f /usr/include/tiffio.h ] || need="$need libtiff-dev"
[ -f /usr/include/webp/decode.h ] || need="$need libwebp-dev"
[ -f /usr/include/gif_lib.h ] || need="$need libgif-dev"
command -v xvfb-run >/dev/null 2>&1 || need="$need xvfb xauth"
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
command -v objdump >/dev/null 2>&1 || need="$need binutils"
[ -f /usr/include/ffi.h ] || [ -f "/usr/include/$(uname -m)-linux-gnu/ffi.h" ] || need="$need libffi-dev"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || need="$need libclang-rt-dev"

wine_ok=1
if ! command -v wine >/dev/null 2>&1; then wine_ok=0; fi
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then wine_ok=0; fi

if [ -z "$need" ] && [ "$wine_ok" = "1" ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$wine_ok" = "0" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  need="$need wine wine32:i386"
fi
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $need
