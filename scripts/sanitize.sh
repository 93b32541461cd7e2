#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own (build-asan/) and runs the whole test suite there,
# under the private Secret Service the tests use. Slow: not part of .ci/run.
#   bash scripts/sanitize.sh [ctest arguments, e.g. -R incoming]
# ASAN_JOBS sets the build's and the run's jobs (default 4).
# No test runs the benchmarks, so they are not built here.
# Needs what scripts/setup.sh installs (gcc brings both sanitizer runtimes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${ASAN_BUILD_DIR:-build-asan}
jobs=${ASAN_JOBS:-4}
sanitizers="-fsanitize=address,undefined -fno-omit-frame-pointer"

# An instrumented test program is slow to list its tests on a busy machine:
# ctest's discovery waits for it longer than its 5 s default (minutes,
# while other builds share the machine).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_BUILD_BENCH=OFF \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_TIMEOUT=600 \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers"
# ASAN_TARGETS: build only these (e.g. "tests_screens test_shell") and run
# the tests they hold (pass ctest -R accordingly); default: everything.
cmake --build "$build" -j "$jobs" ${ASAN_TARGETS:+--target $ASAN_TARGETS}

cd "$build"
export QT_QPA_PLATFORM=offscreen
# Any report fails the test that made it; leaks are checked at each exit.
# The slow unwinder follows allocations made inside the system's crypto
# library back to our callers, so the suppressions can name them.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:fast_unwind_on_malloc=0:malloc_context_size=80${ASAN_EXTRA_OPTIONS:+:$ASAN_EXTRA_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0"
exec dbus-run-session -- bash "$root/tests/support/with-keyring.sh" \
  ctest --output-on-failure -j "$jobs" "$@"
