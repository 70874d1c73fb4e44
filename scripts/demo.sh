#!/bin/sh
# Installs the build dependencies, builds the module and the host program, and encodes the
# built-in clip through the plug-in (the module is loaded with dlopen, as a host does). Says what
# it does at each step. With arguments, encodes those files instead: sh scripts/demo.sh song.wav.
# ZU_SKIP_DEPS=1 skips the installation; ZU_KEEP=1 keeps the clip's folder.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
root=${ZU_BUILD_ROOT:-$here/build}
log=$(mktemp "${TMPDIR:-/tmp}/zu_demo_build.XXXXXX")
trap 'rm -f "$log"' EXIT
step() { printf '%s\n' "demo.sh: $*"; }
run() {  # runs a step quietly; shows its output when it fails
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    printf '%s\n' "demo.sh: failed: $*" >&2
    exit 1
  fi
}
if [ "${ZU_SKIP_DEPS:-0}" != 1 ]; then
  step "installing the build dependencies (apt-get; a few minutes on a fresh machine)"
  run sh "$here/scripts/install-deps.sh"
fi
step "configuring the build in $root/native"
run cmake -S "$here" -B "$root/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "building the module and the host program (about a minute the first time)"
run cmake --build "$root/native" -j "$(nproc)" --target zu_demo zu_demo_man
status=0
if [ "$#" -gt 0 ]; then
  step "running zu_demo $*"
  "$root/native/host/zu_demo" "$@" || status=$?
elif [ "${ZU_KEEP:-0}" = 1 ]; then
  step "encoding the built-in clip through the plug-in and verifying it (the folder is kept)"
  "$root/native/host/zu_demo" -demo -keep || status=$?
else
  step "encoding the built-in clip through the plug-in and verifying it"
  "$root/native/host/zu_demo" -demo || status=$?
fi
exit "$status"
