#!/usr/bin/env bash
# Builds the libFuzzer harnesses with AddressSanitizer and
# UndefinedBehaviorSanitizer into the folder given (default build/fuzz).
#
#     tests/fuzz/build.sh [out-dir]
#
# The harnesses are CMake targets (tests/fuzz/CMakeLists.txt, option
# VARELO_FUZZ) with the module's floating-point flags; the build tree is
# out-dir/cmake and the harnesses land in out-dir.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$(mkdir -p "${1:-$root/build/fuzz}" && cd "${1:-$root/build/fuzz}" && pwd)"
cc="${CC:-clang-14}"

cmake -S "$root" -B "$out/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=Release \
    -DVARELO_PYTHON=OFF -DVARELO_C_LIBRARY=OFF -DVARELO_FUZZ=ON \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$out" >/dev/null
# Two compilers at a time at most; their messages go to a log, shown only
# when the build fails.
cmake --build "$out/cmake" -j 2 >"$out/cmake/build.log" 2>&1 || { cat "$out/cmake/build.log"; exit 1; }
echo "harnesses in $out: $(cd "$out" && ls fuzz_* | tr '\n' ' ')"
