# One extension module per row of the program variants' table (program_table.hpp), with its stub:
# kalvos.external.<word>, whose body binds the row's class, and <word>.pyi beside it in the package.
# Included by modules/CMakeLists.txt; a changed table configures the build again.
set(program_table ${CMAKE_CURRENT_LIST_DIR}/program_table.hpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${program_table})

# The stubs of the two kinds: the executable runner's keyed GenericAnalysis and the script variants'
# PythonAnalysis, as each kind's module defines and imports them.
set(program_stub_executable [=[import io
from typing import List as List, Optional as Optional, Tuple as Tuple, Union as Union

from kalvos.core import File as File
from kalvos.external import GenericAnalysis as GenericAnalysis

BytesIO = io.BytesIO

__all__ = ["@class@"]

class @class@(GenericAnalysis):
    _integration: str
    def __init__(
        self,
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        executable_key: Optional[str] = "@word@",
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...
]=])
set(program_stub_script [=[from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["@class@"]

class @class@(PythonAnalysis):
    _integration: str
]=])
set(program_module_source [=[// Made by the build from the row "@word@" of modulesupport/analyses/program_table.hpp.
#include "analyses/program_analysis.hpp"

PYBIND11_MODULE(@word@, m) { kalvos::analyses::bind_program_analysis(m, "@word@"); }
]=])

set(program_stubs)
file(STRINGS ${program_table} program_rows REGEX "^    {\"")
if(NOT program_rows)
  message(FATAL_ERROR "${program_table}: no program rows")
endif()
foreach(row IN LISTS program_rows)
  if(NOT row MATCHES "^    {\"([a-z][a-z0-9_]*)\", \"([A-Za-z_][A-Za-z0-9_]*)\", \"[^\"]*\", (nullptr|\"[^\"]*\"), (true|false)},$")
    message(FATAL_ERROR "${program_table}: a program row not in the form the build reads: ${row}")
  endif()
  set(word ${CMAKE_MATCH_1})
  set(class ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_3 STREQUAL "nullptr")
    set(stub "${program_stub_executable}")
  else()
    set(stub "${program_stub_script}")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/programs/${word}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${program_module_source}" @ONLY)
  kalvos_add_module(kalvos.external.${word} SOURCES ${source})
  # Into the package on every build, as the stubs of python/ are mirrored there.
  set(made_stub ${CMAKE_CURRENT_BINARY_DIR}/programs/${word}.pyi)
  file(CONFIGURE OUTPUT ${made_stub} CONTENT "${stub}" @ONLY)
  set(package_stub ${KALVOS_PACKAGE_DIR}/kalvos/external/${word}.pyi)
  add_custom_command(OUTPUT ${package_stub} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${made_stub} ${package_stub}
                     DEPENDS ${made_stub})
  list(APPEND program_stubs ${package_stub})
endforeach()
add_custom_target(kalvos_program_stubs ALL DEPENDS ${program_stubs})
