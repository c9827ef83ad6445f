# The one precompiled header every module reuses: an object library compiled with the flags
# pybind11_add_module gives a module, so that the header image is valid for all of them.
function(kalvos_shared_module_pch)
  set(anchor ${CMAKE_BINARY_DIR}/kalvos_module_pch.cpp)
  file(WRITE ${anchor} "// Holds the shared precompiled header of the extension modules.\n")
  add_library(kalvos_module_pch OBJECT ${anchor})
  target_link_libraries(kalvos_module_pch PRIVATE pybind11::module kalvos_toolkit)
  target_precompile_headers(kalvos_module_pch PRIVATE <pybind11/pybind11.h> <kt/kt.hpp>)
  target_compile_options(kalvos_module_pch PRIVATE ${KALVOS_WARNINGS})
  set_target_properties(kalvos_module_pch PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# kalvos_add_module(<dotted name> SOURCES ...): one extension module of the package, built into
# build/python/<package path>/ beside the package __init__.py files.
function(kalvos_add_module dotted)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  string(REPLACE "." "_" target "mod_${dotted}")
  string(REPLACE "." ";" parts "${dotted}")
  list(POP_BACK parts leaf)
  list(JOIN parts "/" subdir)
  # No link-time optimisation: it would make every one-file change relink the whole module slowly.
  pybind11_add_module(${target} MODULE NO_EXTRAS ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kalvos_toolkit ${ARG_LIBS})
  # pybind11's headers take most of a binding file's compile time: parse them once for the whole
  # package (a header image per module would cost over 100 MB of disk each).
  target_precompile_headers(${target} REUSE_FROM kalvos_module_pch)
  target_compile_options(${target} PRIVATE ${KALVOS_WARNINGS})
  # A module's files compiled together in batches: the binding templates they share are instantiated
  # and optimised once per batch instead of once per file (a cold build takes a third of the time).
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${KALVOS_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8
    OUTPUT_NAME ${leaf}
    LIBRARY_OUTPUT_DIRECTORY ${KALVOS_PACKAGE_DIR}/${subdir})
  set_property(GLOBAL APPEND PROPERTY KALVOS_MODULE_TARGETS ${target})
endfunction()

# Mirrors python/ (package __init__.py files and .pyi stubs) into build/python on every build.
function(kalvos_copy_python_tree)
  file(GLOB_RECURSE tree RELATIVE ${CMAKE_SOURCE_DIR}/python CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/python/*.py ${CMAKE_SOURCE_DIR}/python/*.pyi ${CMAKE_SOURCE_DIR}/python/*.typed)
  set(outputs)
  foreach(rel ${tree})
    set(out ${KALVOS_PACKAGE_DIR}/${rel})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/python/${rel} ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/python/${rel})
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(kalvos_python_tree ALL DEPENDS ${outputs})
endfunction()
