#!/bin/sh
# Builds bench_fft_core (a CMake target, option VARELO_BENCH: the core with
# the module's floating-point flags, and FFTW single precision), then runs it
# once per kernel level.  Skips when FFTW's development files are missing.
#   bench/c/run.sh            all levels
#   bench/c/run.sh avx2       one level (portable, sse2 or avx2)
#   bench/c/run.sh avx2 kernels   also one against two STFT worker kernels
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! pkg-config --exists fftw3f 2>/dev/null && [ ! -f /usr/include/fftw3.h ]; then
    echo "FFTW single precision (libfftw3-dev) not found: skipping"; exit 0
fi
build=${TMPDIR:-/tmp}/varelo_bench_c
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARELO_PYTHON=OFF -DVARELO_C_LIBRARY=OFF \
    -DVARELO_BENCH=ON >/dev/null
# The compiler's messages go to a log, shown only when the build fails.
cmake --build "$build" --target bench_fft_core -j 2 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
levels=${1:-"avx2 sse2 portable"}
for level in $levels; do
    VARELO_DSP_SIMD=$level "$build/bench/c/bench_fft_core" $2
done
