# The exported names of a shared object are the declarations marked VARELO_API
# in the public headers, and nothing else: the headers are the one list, and
# this turns them into a linker version script that keeps those names global
# and makes every other symbol local (internal helpers, C++ template
# instantiations, typeinfo, the binding library's own types).

# varelo_exported_names(<out-var> <header>...): the names the headers export,
# in declaration order.
function(varelo_exported_names out_var)
  set(names)
  foreach(header IN LISTS ARGN)
    file(READ "${header}" text)
    # Comments and preprocessor lines may mention VARELO_API without declaring.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" " " text "${text}")
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
    # Each declaration up to (not including) its ";", a CMake list separator.
    string(REGEX MATCHALL "VARELO_API[^;]*" decls "${text}")
    foreach(decl IN LISTS decls)
      # The declared name is the first identifier followed by "(" (a
      # function), "[" (an array) or the end (a variable).
      string(REGEX REPLACE "^VARELO_API" "" decl "${decl}")
      if(NOT decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*([[(]|$)")
        message(FATAL_ERROR "No exported name in '${decl}' of ${header}")
      endif()
      list(APPEND names "${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# varelo_version_script(<file> HEADERS <header>... [EXTRA <name>...]): writes
# the version script and re-runs the configuration whenever a header changes.
function(varelo_version_script file)
  cmake_parse_arguments(ARG "" "" "HEADERS;EXTRA" ${ARGN})
  varelo_exported_names(names ${ARG_HEADERS})
  list(APPEND names ${ARG_EXTRA})
  set(body "/* Generated at configuration from the public headers; do not edit. */\n{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND body "    ${name};\n")
  endforeach()
  string(APPEND body "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${body}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_HEADERS})
endfunction()

# varelo_limit_exports(<target> <version-script>): links the target with it.
# The object's calls to its own exported functions are bound inside it
# (-Bsymbolic-functions: direct calls, not through the PLT), so another
# library exporting the same names, loaded first or globally, cannot take
# them over.  Exported data keeps the default binding, so that an executable's
# copy of a variable and the library's accesses stay one object.
function(varelo_limit_exports target file)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${file}" "LINKER:-Bsymbolic-functions")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${file}")
endfunction()
