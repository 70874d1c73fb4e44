#!/bin/sh
# Installs the test dependencies, then builds and runs every suite: native, AddressSanitizer +
# UndefinedBehaviorSanitizer (gcc, then clang with its further checks), the thread suite under
# ThreadSanitizer, the encoder's threads under ThreadSanitizer, the codec without SIMD kernels,
# and the 32-bit and 64-bit ARM cross builds under qemu-user.
# Build trees: build/native, build/sanitize, build/tsan, build/clang-sanitize, build/tsan-encoder,
# build/nosimd, build/armhf, build/aarch64 (override the root with ZU_BUILD_ROOT).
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
# ThreadSanitizer on the thread suite alone (events, threads, mutexes, command thread). Reports
# go to files (tests capture standard error) and are shown when there are any.
echo "=== tsan: configure and build the thread suite"
tsan="-fsanitize=thread"
if cmake -S "$here" -B "$root/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_BUILD_BENCH=OFF \
     -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_EXE_LINKER_FLAGS="$tsan" \
     -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >"$root/tsan.configure.log" 2>&1 \
   && cmake --build "$root/tsan" -j "$jobs" --target zu_thread_tests >"$root/tsan.build.log" 2>&1; then
  echo "=== tsan: test"
  rm -f "$root"/tsan.report.*
  TSAN_OPTIONS="halt_on_error=1 log_path=$root/tsan.report" "$root/tsan/tests/zu_thread_tests" --gtest_brief=1 \
    || status=1
  if ls "$root"/tsan.report.* >/dev/null 2>&1; then cat "$root"/tsan.report.*; status=1; fi
else
  tail -n 60 "$root/tsan.build.log"; status=1
fi
# clang's sanitizers: ASan and UBSan with the checks gcc lacks (calls through a pointer of the
# wrong function type, pointer arithmetic that wraps, the integer checks); see cmake/ZuSanitize.cmake.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 CC=clang-14 CXX=clang++-14 \
  run_suite clang-sanitize -DZU_SANITIZE=ON -DZU_BUILD_BENCH=OFF || status=1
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
# identity tests over every level are left to the other suites, they cost minutes here, except
# levels 4000 and 5000, whose idle workers take half of a frame's channel pair).
# Reports go to files (the plug-in tests capture standard error) and are shown when there are any.
echo "=== tsan-encoder: configure and build the codec and plug-in suites"
if cmake -S "$here" -B "$root/tsan-encoder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZU_BUILD_BENCH=OFF \
     -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
     -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
     >"$root/tsan-encoder.configure.log" 2>&1 \
   && cmake --build "$root/tsan-encoder" -j "$jobs" --target ape_codec_test zu_plugin_tests \
     >"$root/tsan-encoder.build.log" 2>&1 \
   && { ! pkg-config --exists sndfile || cmake --build "$root/tsan-encoder" -j "$jobs" --target zu_host_tests \
     >>"$root/tsan-encoder.build.log" 2>&1; }; then
  echo "=== tsan-encoder: test"
  rm -f "$root"/tsan-encoder.report.*
  tsan_encoder="halt_on_error=1 log_path=$root/tsan-encoder.report"
  TSAN_OPTIONS="$tsan_encoder" "$root/tsan-encoder/tests/ape_codec_test" --gtest_brief=1 \
    --gtest_filter='ApeThreads.ThreadCount*:ApeThreads.Refusals*:ApeThreads.SameFileAsOneThreadAtLevels4000And5000:ApeFailure.*:ApeDecodeFrames.*:ApeThreadOrder.*:ApeWords24.*' || status=1
  TSAN_OPTIONS="$tsan_encoder" "$root/tsan-encoder/tests/zu_plugin_tests" --gtest_brief=1 \
    --gtest_filter='PluginThreads.*:PluginFailedWrite.*:PluginSafeOutput.NoRoom*' || status=1
  # The host's own thread: the relay that hands a stream to libsndfile (streams, pipes, kills).
  if [ -x "$root/tsan-encoder/tests/zu_host_tests" ]; then
    TSAN_OPTIONS="$tsan_encoder" "$root/tsan-encoder/tests/zu_host_tests" --gtest_brief=1 \
      --gtest_filter='HostProgram.InputFromAPipe:HostUses.TableOfUses:HostUses.KilledAnywhere*' || status=1
  fi
  if ls "$root"/tsan-encoder.report.* >/dev/null 2>&1; then cat "$root"/tsan-encoder.report.*; status=1; fi
else
  tail -n 60 "$root/tsan-encoder.build.log"; status=1
fi
# --- end tsan-encoder
ASAN_OPTIONS=detect_leaks=0 \
  run_suite armhf -DCMAKE_TOOLCHAIN_FILE="$here/cmake/armhf.cmake" -DZU_BUILD_BENCH=OFF -DZU_JNI=ON -DZU_ANDROID_BRANCHES=ON || status=1
# 64-bit ARM (arm64-v8a) under qemu-aarch64, with the Android branches and the JNI layer too.
ASAN_OPTIONS=detect_leaks=0 \
  run_suite aarch64 -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64.cmake" -DZU_BUILD_BENCH=OFF -DZU_JNI=ON -DZU_ANDROID_BRANCHES=ON || status=1
if [ $status -eq 0 ]; then echo "all suites passed"; else echo "some suites FAILED"; fi
exit $status
