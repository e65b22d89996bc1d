// log_bindings.h - the submodule varelo_dsp_py.log: diagnostic records into
// Python's logging, or back onto plain standard error.
#pragma once

#include <nanobind/nanobind.h>

// Creates the submodule "log" of m with use_python_logging() and
// use_stderr(), and registers it as sys.modules["varelo_dsp_py.log"] so that
// "import varelo_dsp_py.log" finds it.
void bindLog(nanobind::module_ &m);
