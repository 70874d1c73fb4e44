#!/bin/sh
# Installs the build dependencies, builds the module and the host program, and encodes the
# built-in clip through the plug-in (the module is loaded with dlopen, as a host does).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
root=${ZU_BUILD_ROOT:-$here/build}
if [ "${ZU_SKIP_DEPS:-0}" != 1 ]; then sh "$here/scripts/install-deps.sh"; fi
cmake -S "$here" -B "$root/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/native" -j "$(nproc)" >/dev/null
exec "$root/native/host/zu_demo" "$@"
