// spectra_bindings.h - arrays.RFFT, arrays.Spectrogram, arrays.Frontend.
#pragma once

#include <nanobind/nanobind.h>

void bindSpectra(nanobind::module_ &m);
