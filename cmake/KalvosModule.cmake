# The kit library: the native code, the binding toolkit and the code several modules share, one shared
# library in build/python/kalvos/_lib that every module of the package loads, so the kit's types,
# registries and shutdown gate exist once in a process. Each module finds it through an RPATH relative
# to its own place ($ORIGIN), in the build tree as in an installed package. Its file name ends in a
# version (.so.1), so that nothing that lists the package's modules by their .so takes it for one.
function(kalvos_kit_library)
  add_library(kalvos_kit SHARED)
  target_link_libraries(kalvos_kit PUBLIC kalvos_native kalvos_toolkit kalvos_modulesupport)
  set_target_properties(kalvos_kit PROPERTIES
    OUTPUT_NAME kalvos_kit SUFFIX ".so.1"
    LIBRARY_OUTPUT_DIRECTORY ${KALVOS_LIB_DIR})
endfunction()

# The one precompiled header every module reuses: an object library compiled with the flags
# pybind11_add_module gives a module, so that the header image is valid for all of them.
function(kalvos_shared_module_pch)
  set(anchor ${CMAKE_BINARY_DIR}/kalvos_module_pch.cpp)
  file(WRITE ${anchor} "// Holds the shared precompiled header of the extension modules.\n")
  add_library(kalvos_module_pch OBJECT ${anchor})
  target_link_libraries(kalvos_module_pch PRIVATE pybind11::module kalvos_kit)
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
  target_link_libraries(${target} PRIVATE kalvos_kit ${ARG_LIBS})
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
  kalvos_finds_kit_library(${target} ${KALVOS_PACKAGE_DIR}/${subdir})
  set_property(GLOBAL APPEND PROPERTY KALVOS_MODULE_TARGETS ${target})
endfunction()

# The RPATH of a binary built into `dir` that loads the kit library: the library's place relative to
# its own, and nothing else (no path of the build tree), so that the package works wherever it is copied.
function(kalvos_finds_kit_library target dir)
  file(RELATIVE_PATH to_lib ${dir} ${KALVOS_LIB_DIR})
  # (The RPATH CMake derives from the link line is made relative too, and is the same entry.)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/${to_lib}" BUILD_RPATH_USE_ORIGIN ON)
endfunction()

# kalvos_test_module(<name> <source>): a test-only extension module, importable as <name> from
# build/testing; the package does not install it.
function(kalvos_test_module name source)
  set(target kalvos_test${name})
  pybind11_add_module(${target} MODULE NO_EXTRAS ${source})
  target_link_libraries(${target} PRIVATE kalvos_kit)
  target_compile_options(${target} PRIVATE ${KALVOS_WARNINGS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testing)
  kalvos_finds_kit_library(${target} ${CMAKE_BINARY_DIR}/testing)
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
