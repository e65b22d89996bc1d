"""The few calls this package makes into varelo_dsp_py, in one place.

The extension is imported on first use, not when this module is imported: a
pool worker sets its thread budget in the environment before the extension
is loaded.
"""


def _arrays():
    from varelo_dsp_py import arrays

    return arrays


def read_wav(path):
    """(samples float32 (frames, channels), sample_rate int); ValueError or OSError."""
    return _arrays().read_wav(path)


def resampler(source_rate, target_rate, quality="best"):
    """An object whose ``resample(x)`` converts (..., n) float32 from one rate to the other,
    with the quality preset ``"best"``, ``"medium"`` or ``"fast"``."""
    return _arrays().Resample(source_rate, target_rate, quality=quality)


def mfcc(sample_rate, num_mel_filters, num_coefficients, low_freq_hz, high_freq_hz,
         radix2_exp, slide_length):
    """An object whose ``compute(x)`` gives (..., frames, num_coefficients) float32."""
    return _arrays().MFCC(sample_rate=sample_rate, num_mel_filters=num_mel_filters,
                          num_coefficients=num_coefficients, low_freq_hz=low_freq_hz,
                          high_freq_hz=high_freq_hz, radix2_exp=radix2_exp,
                          slide_length=slide_length)


def stft(radix2_exp, slide_length):
    """A Hann-window STFT whose ``stft(x)`` gives (re, im), each (..., frames, fft_length)."""
    return _arrays().STFT(radix2_exp, slide_length=slide_length)


def mfcc_defaults():
    """The MFCC settings of a default ``MFCCParams``, except the sample rate."""
    from varelo_dsp_py import MFCCParams

    p = MFCCParams()
    return {name: getattr(p, name) for name in (
        "num_mel_filters", "num_coefficients", "low_freq_hz", "high_freq_hz",
        "radix2_exp", "slide_length")}


def use_python_logging():
    """Send the library's diagnostic records to the Python logger "varelo_dsp_py"."""
    from varelo_dsp_py import log

    log.use_python_logging()


def single_thread():
    """A thread budget of 1 for this process: no call of the library starts a thread."""
    from varelo_dsp_py import set_num_threads

    set_num_threads(1)
