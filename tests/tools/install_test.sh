#!/bin/sh
# Installs the build into a fresh prefix and builds and runs a small C program against the
# installed tree through pkg-config, as another program built on these libraries would.
# usage: install_test.sh BUILD_DIR C_COMPILER SOURCE [EMULATOR...]
set -eu
build=$1; cc=$2; src=$3; shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name zuMonkey.pc | head -n 1)
[ -n "$pc" ] || { echo "no zuMonkey.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
cflags=$(pkg-config --define-variable=prefix="$prefix" --cflags zuMonkey)
libs=$(pkg-config --define-variable=prefix="$prefix" --libs zuMonkey)
libdir=$(pkg-config --define-variable=prefix="$prefix" --variable=libdir zuMonkey)
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $cflags "$src" -o "$prefix/prog" $libs -Wl,-rpath,"$libdir"
"$@" "$prefix/prog"
