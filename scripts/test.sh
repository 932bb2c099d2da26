#!/usr/bin/env bash
# Builds and runs every test: the plug-in build with all suites (including the host-level
# suite that loads the built bundle), then the JUCE-free suites again under the address and
# undefined-behaviour sanitizers, the echo suite with the portable (non-SSE2) two-lane arithmetic,
# the audio path under RealtimeSanitizer, and the processor and host-level suites under
# ThreadSanitizer.
#   bash scripts/test.sh            everything (what CI runs)
#   bash scripts/test.sh --quick    the Release build and every suite, no sanitizer stages
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
    "") ;;
    --quick) quick=1 ;;
    *) echo "usage: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

jobs="$(nproc)"
stage() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }
started=$SECONDS

stage "dependencies"
bash scripts/install-deps.sh

stage "build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
echo "build took $((SECONDS - started)) s"

stage "tests"
t0=$SECONDS
(cd build && bash ../scripts/desktop-run.sh ctest --output-on-failure -j "$jobs")
echo "tests took $((SECONDS - t0)) s"

if ((quick)); then
    echo "quick run (no sanitizer stages) took $((SECONDS - started)) s"
    exit 0
fi

stage "sanitizer build of the JUCE-free code"
t0=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALLWICK_JUCE=OFF -DHALLWICK_BENCH=OFF -DHALLWICK_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
echo "sanitizer run took $((SECONDS - t0)) s"

stage "echo engine and screen composer with their portable arithmetic"
t0=$SECONDS
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALLWICK_JUCE=OFF -DHALLWICK_BENCH=OFF -DHALLWICK_FORCE_SCALAR=ON
cmake --build build-scalar --target hallwick_echo_tests hallwick_screen_tests -j "$jobs"
(cd build-scalar && ctest --output-on-failure -j "$jobs" -E "_NOT_BUILT$")
echo "portable arithmetic run took $((SECONDS - t0)) s"

stage "RealtimeSanitizer build of the audio path"
# clang-22: the JUCE-free engine path and the plug-in's processBlock with Hallwick's own definition.
# Only the two test programs are built (the plug-in's code compiles once), at -O1.
t0=$SECONDS
CC=clang-22 CXX=clang++-22 cmake -S . -B build-rtsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DHALLWICK_JUCE=ON -DHALLWICK_BENCH=OFF -DHALLWICK_RTSAN=ON
cmake --build build-rtsan --target hallwick_rtsan_tests hallwick_rtsan_plugin_tests -j "$jobs"
(cd build-rtsan && RTSAN_OPTIONS=external_symbolizer_path=/usr/bin/llvm-symbolizer-22 ctest --output-on-failure -R rtsan)
echo "RealtimeSanitizer run took $((SECONDS - t0)) s"

stage "ThreadSanitizer build of the processor and the bundle in a host"
# The processor suite, including the audio, host and message threads at once, and the host-level
# suite: the bundle and the host that loads it, both sanitized (windows opened and closed while
# audio runs, gestures from the X server, programs and state). Only their programs are built, at -O1.
t0=$SECONDS
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" \
    -DHALLWICK_BENCH=OFF -DHALLWICK_TSAN=ON
cmake --build build-tsan --target hallwick_plugin_tests hallwick_host -j "$jobs"
suppressions="$PWD/tests/tsan-suppressions.txt"
(cd build-tsan && TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$suppressions" \
    bash ../scripts/desktop-run.sh ctest --output-on-failure -L processor -j "$jobs" \
    && TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$suppressions" \
    bash ../scripts/desktop-run.sh ctest --output-on-failure -R '^host[.]vst3$')
echo "ThreadSanitizer run took $((SECONDS - t0)) s"

echo "all stages took $((SECONDS - started)) s"
