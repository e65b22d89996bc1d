#!/usr/bin/env bash
# The C library as native users get it: build it C-only, install it into a
# temporary prefix, build the C examples against the installation through
# pkg-config and through find_package, run them on WAV files with known
# tones and check what they write.  Then check the installed library's
# exported symbols against the public headers.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

missing=()
for tool in cmake cc pkg-config nm readelf; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "native: installing build tools (missing: ${missing[*]})"
    apt-get update -qq && apt-get install -y -qq cmake gcc pkg-config binutils >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

echo "native: building and installing the C library"
cmake -S . -B "$WORK/build" -DVARELO_PYTHON=OFF >/dev/null
cmake --build "$WORK/build" -j 2 >/dev/null
cmake --install "$WORK/build" --prefix "$PREFIX" >/dev/null

LIBDIR=$(dirname "$(find "$PREFIX" -name libvarelo_dsp.so)")
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
version=$(sed -n 's/^version *= *"\(.*\)"/\1/p' pyproject.toml | head -1)
test "$(pkg-config --modversion varelo_dsp)" = "$version"

echo "native: examples through pkg-config"
mkdir -p "$WORK/pc"
for example in resample_wav stft_csv; do
    # shellcheck disable=SC2046  # pkg-config prints separate flags
    cc -std=c11 -Wall -Wextra -Werror -o "$WORK/pc/$example" "examples/c/$example.c" \
        $(pkg-config --cflags --libs varelo_dsp) -lm -Wl,-rpath,"$(pkg-config --variable=libdir varelo_dsp)"
done

echo "native: examples through find_package"
cmake -S examples/c -B "$WORK/cm" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$WORK/cm" -j 2 >/dev/null

# Inputs: 1 s stereo 16-bit at 44100 Hz, 1000 Hz left and 3000 Hz right at
# amplitude 0.5; 1 s mono 16-bit at 16000 Hz, 1000 Hz (FFT bin 64 of 1024).
python3 - "$WORK" <<'PY'
import math, struct, sys, wave
def tone(path, rate, freqs, amp=0.5):
    with wave.open(path, "wb") as w:
        w.setnchannels(len(freqs)); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", round(32767 * amp * math.sin(2 * math.pi * f * i / rate)))
                               for i in range(rate) for f in freqs))
tone(sys.argv[1] + "/stereo44k.wav", 44100, [1000, 3000])
tone(sys.argv[1] + "/mono16k.wav", 16000, [1000])
PY

for build in pc cm; do
    "$WORK/$build/resample_wav" "$WORK/stereo44k.wav" "$WORK/$build-16k.wav" 16000
    "$WORK/$build/stft_csv" "$WORK/mono16k.wav" "$WORK/$build.csv"
done
cmp "$WORK/pc-16k.wav" "$WORK/cm-16k.wav"
cmp "$WORK/pc.csv" "$WORK/cm.csv"

echo "native: checking the outputs"
python3 - "$WORK" <<'PY'
import csv, struct, sys, wave
work = sys.argv[1]

# Resampled: 16000 Hz, 16000 frames of 2 channels; away from the edges each
# channel keeps its tone (zero crossings per second) and its amplitude.
with wave.open(work + "/pc-16k.wav") as w:
    assert (w.getframerate(), w.getnchannels(), w.getnframes()) == (16000, 2, 16000), w.getparams()
    data = struct.unpack("<%dh" % (2 * w.getnframes()), w.readframes(w.getnframes()))
for channel, freq in ((0, 1000), (1, 3000)):
    x = [v / 32768 for v in data[channel::2][2000:14000]]   # 0.75 s
    crossings = sum(1 for a, b in zip(x, x[1:]) if (a < 0) != (b < 0))
    measured = crossings / 2 / 0.75
    peak = max(abs(v) for v in x)
    assert abs(measured - freq) <= 3, (channel, measured)
    assert abs(peak - 0.5) < 0.01, (channel, peak)

# Spectrogram: (16000 - 1024) // 256 + 1 = 59 frames of 513 bins, each
# peaking at bin 64 with the Hann window's coherent gain: 0.5 * 1024/2 * 0.5.
rows = [[float(v) for v in row] for row in csv.reader(open(work + "/pc.csv"))]
assert len(rows) == 59 and all(len(r) == 513 for r in rows), (len(rows), len(rows[0]))
for r in rows:
    assert max(range(513), key=r.__getitem__) == 64
    assert abs(r[64] - 128.0) < 0.5, r[64]
print("native: resampled tones and spectrogram peaks as expected")
PY

echo "native: exported symbols of the installed library"
if python3 -c "import varelo_dsp_py, pytest" 2>/dev/null; then
    VARELO_DSP_LIB="$LIBDIR/libvarelo_dsp.so" python3 -m pytest -q tests/test_exports.py
else
    echo "native: varelo_dsp_py or pytest not importable; export test left to the main run"
fi
