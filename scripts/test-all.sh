#!/bin/sh
# Installs the test dependencies, then builds and runs every suite: native, AddressSanitizer +
# UndefinedBehaviorSanitizer, the codec without SIMD kernels, the encoder's threads under
# ThreadSanitizer, and the 32-bit ARM cross build under qemu-user.
# Build trees: build/native, build/sanitize, build/nosimd, build/tsan-encoder, build/armhf
# (override the root with ZU_BUILD_ROOT).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
root=${ZU_BUILD_ROOT:-$here/build}
jobs=${ZU_JOBS:-$(nproc)}
if [ "${ZU_SKIP_DEPS:-0}" != 1 ]; then sh "$here/scripts/install-deps.sh"; fi

status=0
run_suite() {
  name=$1; shift
  echo "=== $name: configure and build"
  cmake -S "$here" -B "$root/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$root/$name.configure.log" 2>&1 \
    || { cat "$root/$name.configure.log"; return 1; }
  cmake --build "$root/$name" -j "$jobs" >"$root/$name.build.log" 2>&1 \
    || { tail -n 60 "$root/$name.build.log"; return 1; }
  echo "=== $name: test"
  ctest --test-dir "$root/$name" -j "$jobs" --output-on-failure --timeout 900
}

mkdir -p "$root"
run_suite native || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite sanitize -DZU_SANITIZE=ON -DZU_BUILD_BENCH=OFF || status=1
# The codec without its SIMD kernels: the scalar reference alone must pass the codec suite.
echo "=== nosimd: configure and build the codec suite"
if cmake -S "$here" -B "$root/nosimd" -DZU_ENABLE_SIMD=OFF -DZU_BUILD_BENCH=OFF >"$root/nosimd.configure.log" 2>&1 \
   && cmake --build "$root/nosimd" -j "$jobs" --target ape_codec_test >"$root/nosimd.build.log" 2>&1; then
  echo "=== nosimd: test"
  "$root/nosimd/tests/ape_codec_test" --gtest_brief=1 || status=1
else
  tail -n 60 "$root/nosimd.build.log"; status=1
fi
# --- tsan-encoder: the encoder's worker threads under ThreadSanitizer: the codec's and the
# plug-in's tests of threads and of failures part-way (the rest has no threads of its own; the
# identity tests over every level are left to the other suites, they cost minutes here).
echo "=== tsan-encoder: configure and build the codec and plug-in suites"
tsan_flags="-fsanitize=thread -g"
if cmake -S "$here" -B "$root/tsan-encoder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_BUILD_BENCH=OFF \
     -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
     -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >"$root/tsan-encoder.configure.log" 2>&1 \
   && cmake --build "$root/tsan-encoder" -j "$jobs" --target ape_codec_test zu_plugin_tests \
     >"$root/tsan-encoder.build.log" 2>&1; then
  echo "=== tsan-encoder: test"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/tsan-encoder/tests/ape_codec_test" --gtest_brief=1 \
    --gtest_filter='ApeThreads.ThreadCount*:ApeThreads.Refusals*:ApeFailure.*' || status=1
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/tsan-encoder/tests/zu_plugin_tests" --gtest_brief=1 \
    --gtest_filter='PluginThreads.*:PluginFailedWrite.*' || status=1
else
  tail -n 60 "$root/tsan-encoder.build.log"; status=1
fi
# --- end tsan-encoder
ASAN_OPTIONS=detect_leaks=0 \
  run_suite armhf -DCMAKE_TOOLCHAIN_FILE="$here/cmake/armhf.cmake" -DZU_BUILD_BENCH=OFF || status=1
if [ $status -eq 0 ]; then echo "all suites passed"; else echo "some suites FAILED"; fi
exit $status
