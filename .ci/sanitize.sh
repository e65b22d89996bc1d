#!/usr/bin/env bash
# CI: builds the module with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC, the module's usual compiler) into a virtual environment of its own
# and runs the test suite against that build.  The interpreter itself is not
# instrumented, so the ASan runtime is preloaded (with the C++ runtime, whose
# exception throwing ASan must find at start-up) and leak detection, which
# would report the interpreter's own lifetime allocations, is off.  Any
# undefined behaviour aborts the run.
set -euo pipefail
cd "$(dirname "$0")/.."

libasan="$(gcc -print-file-name=libasan.so)"
libstdcxx="$(gcc -print-file-name=libstdc++.so)"
if [ ! -e "$libasan" ]; then
    echo "sanitize: SKIPPED - GCC's libasan is not installed"
    exit 0
fi

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
rm -rf .venv-sanitize
python3 -m venv .venv-sanitize
. .venv-sanitize/bin/activate
# The build imports the module it made (to generate its typing stubs), so the
# runtime is preloaded there too.
LD_PRELOAD="$libasan $libstdcxx" ASAN_OPTIONS="detect_leaks=0" \
CMAKE_BUILD_PARALLEL_LEVEL=2 pip install -q \
    -C build-dir=build/sanitize \
    -C cmake.build-type=RelWithDebInfo \
    -C cmake.define.CMAKE_C_FLAGS="$flags" \
    -C cmake.define.CMAKE_CXX_FLAGS="$flags" \
    -C cmake.define.CMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -C cmake.define.CMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    ".[test]"

echo "sanitize: running the tests with $libasan preloaded"
LD_PRELOAD="$libasan $libstdcxx" \
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    python -m pytest -q -p no:cacheprovider
