#!/usr/bin/env bash
# Builds the libFuzzer harnesses with AddressSanitizer and
# UndefinedBehaviorSanitizer into the folder given (default build/fuzz).
#
#     tests/fuzz/build.sh [out-dir]
#
# The library sources are compiled once with the sanitizers and the same
# floating-point flags as the module, then linked into each harness.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$(mkdir -p "${1:-$root/build/fuzz}" && cd "${1:-$root/build/fuzz}" && pwd)"
cc="${CC:-clang-14}"

san="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
flags="-g -O1 -fno-omit-frame-pointer -ffp-contract=off -fno-fast-math -fopenmp $san"
mkdir -p "$out/obj"
for src in "$root"/src/core/*.c "$root"/src/auxlib/*.c; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "${src%.c}").o"
    $cc $flags -fsanitize=fuzzer-no-link -DVARELO_BUILDING -I"$root/src/core" -I"$root/src/auxlib" \
        -c "$src" -o "$obj" &
    # Two compilers at a time at most.
    [ "$(jobs -rp | wc -l)" -ge 2 ] && wait -n
done
wait

for harness in "$here"/fuzz_*.c; do
    name="$(basename "${harness%.c}")"
    $cc $flags -fsanitize=fuzzer -I"$root/src/core" -I"$root/src/auxlib" "$harness" "$out"/obj/*.o -lm \
        -o "$out/$name"
done
echo "harnesses in $out: $(cd "$out" && ls fuzz_* | tr '\n' ' ')"
