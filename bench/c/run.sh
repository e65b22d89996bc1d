#!/bin/sh
# Builds bench_fft_core against the core sources (with the module's
# floating-point flags) and FFTW single precision, then runs it once per
# kernel level.  Skips when FFTW's development files are missing.
#   bench/c/run.sh            all levels
#   bench/c/run.sh avx2       one level (portable, sse2 or avx2)
#   bench/c/run.sh avx2 kernels   also one against two STFT worker kernels
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! pkg-config --exists fftw3f 2>/dev/null && [ ! -f /usr/include/fftw3.h ]; then
    echo "FFTW single precision (libfftw3-dev) not found: skipping"; exit 0
fi
out=${TMPDIR:-/tmp}/varelo_bench_fft_core
cc -O3 -ffp-contract=off -fno-fast-math -fno-finite-math-only -fopenmp -fvisibility=hidden -DVARELO_BUILDING \
    -I"$root/src/core" "$here/bench_fft_core.c" "$root"/src/core/*.c -o "$out" -lfftw3f -lm
levels=${1:-"avx2 sse2 portable"}
for level in $levels; do
    VARELO_DSP_SIMD=$level "$out" $2
done
