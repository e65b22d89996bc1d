// wav_bindings.h - read_wav and write_wav of the arrays submodule.
#pragma once

#include <nanobind/nanobind.h>

// Defines read_wav and write_wav in arrays and turns the class layer's file
// errors into OSError.
void bindWavIO(nanobind::module_ &arrays);
