#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer (LeakSanitizer
# included) and UndefinedBehaviorSanitizer, then runs the whole suite headless.
# Any finding ends the test that hit it with a failure, and so fails this run.
#
# Usage: tests/sanitizers/run-sanitized-tests.sh [build-dir]
#   build-dir defaults to build-asan in the source tree.
# The compiler is GCC unless CXX names another one.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build-asan"}
compiler=${CXX:-g++}

# -O1 keeps the build and the instrumented tests reasonably fast while the
# reports still point at the right lines; asserts stay on.
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DVELMORA_SANITIZE=ON \
    -DBUILD_TESTING=ON
cmake --build "$build"

# halt_on_error: the first error ends the process with a failing exit code.
# detect_leaks: LeakSanitizer runs when each test program exits.
# fast_unwind_on_malloc=0: Qt's libraries have no frame pointers, so only the
# slower unwinder records whole allocation stacks; the leak suppressions match
# against those, and a leak report is of little use without them.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="detect_leaks=1:print_suppressions=1:suppressions=$here/lsan.supp"
# GCC's runtime symbolizes by itself; Clang's needs llvm-symbolizer.
symbolizer="$(dirname "$(readlink -f "$(command -v "$compiler")")")/llvm-symbolizer"
if [[ -x "$symbolizer" ]]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
unset DISPLAY WAYLAND_DISPLAY

cd "$build"
ctest --output-on-failure --no-tests=error
