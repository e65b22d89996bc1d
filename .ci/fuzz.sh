#!/usr/bin/env bash
# CI: builds the libFuzzer harnesses of tests/fuzz (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60)
# from its seed corpus.  A fault stops the step with the input that caused
# it under build/fuzz/artifacts.  Without clang the step is skipped.
#
# Longer runs: FUZZ_SECONDS=3600 .ci/fuzz.sh, or one harness by hand, e.g.
#     tests/fuzz/build.sh build/fuzz && build/fuzz/fuzz_wav_read -close_fd_mask=1 \
#         -dict=tests/fuzz/wav.dict -runs=10000000 -print_final_stats=1 build/fuzz/work/wav_read
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

need_install=0
command -v clang-14 >/dev/null 2>&1 || need_install=1
[ -e /usr/lib/llvm-14/lib/libomp.so ] || need_install=1
if [ "$need_install" = 1 ] && command -v apt-get >/dev/null 2>&1; then
    (apt-get update -qq && apt-get install -y -qq clang-14 libomp-14-dev >/dev/null) \
        || echo "fuzz: clang-14 could not be installed"
fi
if ! command -v clang-14 >/dev/null 2>&1; then
    echo "fuzz: SKIPPED - clang-14 is not available"
    exit 0
fi
if [ ! -e /usr/lib/llvm-14/lib/libomp.so ]; then
    echo "fuzz: SKIPPED - clang-14's OpenMP runtime (libomp-14-dev) is not available"
    exit 0
fi

out=build/fuzz
tests/fuzz/build.sh "$out"
mkdir -p "$out/artifacts"

# harness  seed corpus folder  extra options
run() {
    local name="$1" seeds="$2"; shift 2
    local work="$out/work/${name#fuzz_}"
    mkdir -p "$work"
    cp -n tests/fuzz/corpus/"$seeds"/* "$work"/ 2>/dev/null || true
    local log="$out/$name.log" status=0
    echo "fuzz: $name for ${seconds}s"
    "$out/$name" -close_fd_mask=1 -max_total_time="$seconds" -print_final_stats=1 -timeout=20 \
        -artifact_prefix="$out/artifacts/$name-" "$@" "$work" >"$log" 2>&1 || status=$?
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|#[0-9]+ +DONE" "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "fuzz: $name FAILED (reproducer in $out/artifacts)"
        exit 1
    fi
}

run fuzz_wav_read wav -dict=tests/fuzz/wav.dict -max_len=4096
run fuzz_wav_write wav_write -max_len=4096
run fuzz_stft_continue stft -max_len=4096
run fuzz_resample resample -max_len=8192
echo "fuzz: all harnesses passed"
