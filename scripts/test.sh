#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite headless:
#   unit     the Qt Test suites (ctest, offscreen) in build/
#   e2e      the real executable under Xvfb, driven through the accessibility tree
#   asan     the Qt Test suites again, built with ASan/LSan/UBSan in build-asan/
#   fuzz     the service-document readers under libFuzzer for FUZZ_SECONDS (60)
#   package  the Debian package built, linted, installed, started and removed again
#   vendor   the unit suite again, built as a vendor builds it (another product
#            id and time limit) in build-vendor/
#   windows  the program cross-built for Windows, its tests and installer run under
#            Wine (the first run builds the Windows toolchain: about 45 minutes)
# Set VELMORA_TEST_STAGES to run fewer, e.g. VELMORA_TEST_STAGES="unit e2e".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
stages=${VELMORA_TEST_STAGES:-unit e2e asan fuzz package vendor windows}

"$root/scripts/install-deps.sh" test

# The Windows toolchain takes long to build the first time: it builds at a low
# priority while the other stages run, and the windows stage waits for it.
if [[ " $stages " == *" windows "* ]]; then
    mkdir -p "$root/build-windows"
    nice -n 10 "$root/scripts/windows/build-toolchain.sh" \
        >"$root/build-windows/toolchain-early.log" 2>&1 &
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$build"

stage_unit() { (cd "$build" && ctest --output-on-failure --no-tests=error); }
stage_e2e() { "$root/tests/e2e/run-e2e.sh" "$build/velmora-helper"; }
stage_asan() { "$root/tests/sanitizers/run-sanitized-tests.sh" "$root/build-asan"; }
stage_fuzz() { "$root/fuzz/run-fuzz.sh" "${FUZZ_SECONDS:-60}"; }
stage_package() { "$root/tests/package/run-package-check.sh" "$build"; }
stage_windows() { "$root/tests/windows/run-windows-stage.sh" "$root/build-windows"; }
# The tests ask the program for its product id and time limit, so they pass
# for any vendor's build; this stage makes sure of it.
stage_vendor() {
    local vendor="$root/build-vendor"
    cmake -S "$root" -B "$vendor" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DVELMORA_PRODUCT_ID=1234 -DVELMORA_DEFAULT_NETWORK_TIMEOUT=20 &&
        cmake --build "$vendor" &&
        (cd "$vendor" && ctest --output-on-failure --no-tests=error)
}

passed=0
failed=0
failures=()
for stage in $stages; do
    echo
    echo "=== $stage ==="
    if "stage_$stage"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$stage")
    fi
done

echo
if [[ $failed -ne 0 ]]; then
    echo "failed stages: ${failures[*]}"
fi
echo "stages: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
