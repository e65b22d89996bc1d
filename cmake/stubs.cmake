# stubs.cmake - what the installed package carries besides the extension:
# the version it reports, typing stubs and the
# py.typed marker.  Included after the varelo_dsp_py target is defined.

# The version it reports is the project's one (pyproject.toml), as read by
# CMakeLists.txt.
target_compile_definitions(varelo_dsp_py PRIVATE VARELO_VERSION="${VARELO_VERSION_TEXT}")

# Stubs are generated from the built module itself.  It is imported from a
# staging folder laid out like the installed package (the package's
# __init__ is the extension), so every submodule gets its own stub:
# varelo_dsp_py/__init__.pyi, varelo_dsp_py/log.pyi, ...  The pattern file
# replaces entries by documented declarations; the runtime docstrings stay
# short.  A pattern that matches nothing only warns.
set(VARELO_STUB_STAGE "${CMAKE_CURRENT_BINARY_DIR}/stub_stage")
set(VARELO_STUB_OUT "${CMAKE_CURRENT_BINARY_DIR}/stubs")
set(VARELO_STUB_PATTERNS "${CMAKE_CURRENT_SOURCE_DIR}/src/module/stubs.pat")

# Stubs are made anew for every new build of the module, so that a stub of a
# name the module no longer has is never installed from an earlier build.
add_custom_command(TARGET varelo_dsp_py POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${VARELO_STUB_OUT}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${VARELO_STUB_STAGE}/varelo_dsp_py"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:varelo_dsp_py>"
          "${VARELO_STUB_STAGE}/varelo_dsp_py/$<TARGET_FILE_NAME:varelo_dsp_py>")

nanobind_add_stub(varelo_dsp_py_stubs
  MODULE varelo_dsp_py
  RECURSIVE
  OUTPUT_PATH "${VARELO_STUB_OUT}"
  OUTPUT "${VARELO_STUB_OUT}/varelo_dsp_py/__init__.pyi"
  MARKER_FILE "${VARELO_STUB_OUT}/varelo_dsp_py/py.typed"
  PYTHON_PATH "${VARELO_STUB_STAGE}"
  PATTERN_FILE "${VARELO_STUB_PATTERNS}"
  DEPENDS varelo_dsp_py)

# The compiled part of varelo_dsp_py.arrays is a private submodule, which the
# recursive pass leaves out; its stub gives the front's pass-through names
# (the WAV functions) their types.
nanobind_add_stub(varelo_dsp_py_arrays_stubs
  MODULE varelo_dsp_py._arrays
  OUTPUT "${VARELO_STUB_OUT}/varelo_dsp_py/_arrays.pyi"
  PYTHON_PATH "${VARELO_STUB_STAGE}"
  PATTERN_FILE "${VARELO_STUB_PATTERNS}"
  DEPENDS varelo_dsp_py varelo_dsp_py_stubs)
# The generator writes the module's __all__ as a bare `list`; the front's
# star import reads it, and a strict type checker wants its item type.
add_custom_command(TARGET varelo_dsp_py_arrays_stubs POST_BUILD
  COMMAND sed -i "s/^__all__: list = /__all__: list[str] = /" "${VARELO_STUB_OUT}/varelo_dsp_py/_arrays.pyi")

install(DIRECTORY "${VARELO_STUB_OUT}/varelo_dsp_py/" DESTINATION varelo_dsp_py
  FILES_MATCHING PATTERN "*.pyi" PATTERN "py.typed")

# The pure-Python parts of the package (the NumPy front varelo_dsp_py.arrays
# over the compiled varelo_dsp_py._arrays) sit beside the extension.
file(GLOB VARELO_PY_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/python/varelo_dsp_py/*.py")
install(FILES ${VARELO_PY_SOURCES} DESTINATION varelo_dsp_py)
