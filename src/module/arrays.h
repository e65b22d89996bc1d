// arrays.h - the submodule varelo_dsp_py.arrays: the module's transforms with
// NumPy arrays in and out.
#pragma once

#include <nanobind/nanobind.h>

// Registers window, dct, FFT, STFT, MFCC and Resample in arrays; WindowType
// and MFCCParams are the parent module's own.
void bindArrays(nanobind::module_ &parent, nanobind::module_ &arrays);
