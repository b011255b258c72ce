#!/usr/bin/env bash
# Builds the fuzzers with Clang in build-fuzz and runs each in turn: the
# service documents' readers, the content decoder, the signature reader, then
# the picture reader.
# Usage: fuzz/run-fuzz.sh [seconds]        (default 60, for each fuzzer)
# Each fuzzer works on a scratch copy of its corpus (fuzz/corpus,
# fuzz/corpus-decoder, fuzz/corpus-minisig, fuzz/corpus-pictures); the
# corpora in the source tree never grow. A crash, leak, timeout,
# out-of-memory or broken invariant fails the run, and the input behind it
# stays under build-fuzz/fuzz-artifacts.
set -euo pipefail

seconds=${1:-60}
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build-fuzz"
compiler=${FUZZ_CXX:-clang++-14}

if ! command -v "$compiler" >/dev/null; then
    echo "error: $compiler not found; install clang-14 and libclang-rt-14-dev." >&2
    exit 1
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DVELMORA_FUZZ=ON \
    -DVELMORA_SANITIZE=ON \
    -DBUILD_TESTING=OFF
cmake --build "$build" --target fuzz_service_documents fuzz_content_decoder fuzz_minisign_signature \
    fuzz_picture_reader

# Reports name functions and lines only with the symbolizer next to Clang.
symbolizer="$(dirname "$(readlink -f "$(command -v "$compiler")")")/llvm-symbolizer"
if [[ -x "$symbolizer" ]]; then
    export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
# fast_unwind_on_malloc=0: Qt's libraries have no frame pointers, and the leak
# suppressions can only match frames inside Qt with the slower unwinder.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:print_summary=1"
export LSAN_OPTIONS="print_suppressions=0:suppressions=$here/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Each fuzzer has a memory limit: the resident size of the whole process
# (Qt, the sanitizers' own bookkeeping and quarantine included) and the size
# of any one allocation. The content decoder's output stops at 256 KiB and
# what it keeps of its input at 32 KiB, so one allocation of 16 MiB, or a
# process that grows past 1 GiB, is a decoder that keeps what it should not.
# The largest picture the reader lets Qt decode is 4096 × 4096 pixels of 8
# bytes (16-bit RGBA), 128 MiB, and the metadata kept with it a few times
# 4 MiB: one allocation of 160 MiB, or 1 GiB in all, is a decoder that
# allocates what the walk did not count; 10 s for one input is one that
# works longer than the walk allowed.
run_fuzzer() {
    local name=$1 corpus=$2 dictionary=$3 rss_mb=$4 malloc_mb=$5
    local fuzzer="$build/fuzz/$name"
    local scratch="$build/fuzz-corpus-$name"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    cp "$corpus"/* "$scratch"/

    local artifacts
    artifacts="$build/fuzz-artifacts/$(date +%Y%m%d-%H%M%S)-$name"
    mkdir -p "$artifacts"
    local log="$artifacts/fuzz.log"

    # libFuzzer stops itself after max_total_time; the outer limit is only there
    # should it ever fail to.
    local status
    set +e
    timeout --kill-after=30 $((seconds + 300)) \
        "$fuzzer" \
        -max_total_time="$seconds" \
        -max_len=65536 \
        -timeout=10 \
        -rss_limit_mb="$rss_mb" \
        -malloc_limit_mb="$malloc_mb" \
        ${dictionary:+-dict="$dictionary"} \
        -artifact_prefix="$artifacts/" \
        -print_final_stats=1 \
        "$scratch" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e

    if [[ $status -ne 0 ]]; then
        echo >&2
        echo "FAILED: $name exited with status $status." >&2
        mapfile -t found < <(find "$artifacts" -type f ! -name fuzz.log | sort)
        if [[ ${#found[@]} -gt 0 ]]; then
            echo "Inputs that made it fail:" >&2
            printf '  %s\n' "${found[@]}" >&2
            echo "Reproduce with: $fuzzer <input>" >&2
        fi
        echo "Log: $log" >&2
        return 1
    fi
    echo "$name: no findings in ${seconds}s; the log is $log"
}

# All run whatever the others find; the run fails if any did.
failed=0
run_fuzzer fuzz_service_documents "$here/corpus" "$here/json.dict" 2048 2048 || failed=1
run_fuzzer fuzz_content_decoder "$here/corpus-decoder" "" 1024 16 || failed=1
run_fuzzer fuzz_minisign_signature "$here/corpus-minisig" "$here/minisig.dict" 2048 2048 || failed=1
run_fuzzer fuzz_picture_reader "$here/corpus-pictures" "$here/pictures.dict" 1024 160 || failed=1
exit $failed
