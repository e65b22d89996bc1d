#!/bin/sh
# Builds bench_fft_core and bench_rfft_core against the core sources (with
# the module's floating-point flags) and FFTW single precision, then runs them
# once per kernel level.  Installs FFTW's development files with apt-get when
# they are missing and that is possible (root), else skips.
#   bench/c/run.sh                all levels, both benches
#   bench/c/run.sh avx2           one level (portable, sse2 or avx2)
#   bench/c/run.sh avx2 kernels   also one against two STFT worker kernels
#   bench/c/run.sh avx2 rfft      the real FFT bench only
#   bench/c/run.sh avx2 fft       the radix-2 FFT and STFT bench only
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
have_fftw() { pkg-config --exists fftw3f 2>/dev/null || [ -f /usr/include/fftw3.h ]; }
if ! have_fftw && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing FFTW (libfftw3-dev) for the bench"
    (apt-get update -qq && apt-get install -y -qq libfftw3-dev) >/dev/null 2>&1 || true
fi
if ! have_fftw; then
    echo "FFTW single precision (libfftw3-dev) not found: skipping"; exit 0
fi
out=${TMPDIR:-/tmp}/varelo_bench
flags="-O3 -ffp-contract=off -fno-fast-math -fno-finite-math-only -fopenmp -fvisibility=hidden -DVARELO_BUILDING"
cc $flags -I"$root/src/core" "$here/bench_fft_core.c" "$root"/src/core/*.c -o "${out}_fft_core" -lfftw3f -lm
cc $flags -I"$root/src/core" "$here/bench_rfft_core.c" "$root"/src/core/*.c -o "${out}_rfft_core" -lfftw3f -lm
levels=${1:-"avx2 sse2 portable"}
for level in $levels; do
    if [ "$2" != rfft ]; then VARELO_DSP_SIMD=$level "${out}_fft_core" $2; fi
    if [ "$2" != fft ] && [ "$2" != kernels ]; then VARELO_DSP_SIMD=$level "${out}_rfft_core"; fi
done
