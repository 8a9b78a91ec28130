# Helpers shared by every folder: one static library per top-level folder built from a glob of
# its sources, one GoogleTest binary per library, libFuzzer targets when SKERROW_FUZZ is on.

function(skerrow_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SKERROW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(SKERROW_UNITY)
    # In a batch every source is an included file, so g++ takes a coroutine frame using a type
    # of the source's unnamed namespace for a header's type with no linkage.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# skerrow_batches(OUT var TARGET name SOURCES file...): with SKERROW_UNITY on, the sources are
# compiled SKERROW_UNITY_BATCH at a time, each batch one generated file that includes them. A cold
# build then parses the shared headers and emits the shared inline code once per batch instead of
# once per file (about 40% less CPU for the record tables). The generated files name the sources
# relative to the repository root, so ccache hits survive a checkout in another folder.
function(skerrow_batches)
  cmake_parse_arguments(A "" "OUT;TARGET" "SOURCES" ${ARGN})
  if(NOT SKERROW_UNITY)
    set(${A_OUT} ${A_SOURCES} PARENT_SCOPE)
    return()
  endif()
  list(SORT A_SOURCES)
  set(out)
  set(content)
  list(LENGTH A_SOURCES total)
  set(i 0)
  foreach(s ${A_SOURCES})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${s})
    # Every source names its log target kTarget in an unnamed namespace: one name per source.
    string(APPEND content "#define kTarget kTarget_${i}\n#include \"${rel}\"\n#undef kTarget\n")
    math(EXPR i "${i} + 1")
    math(EXPR rest "${i} % ${SKERROW_UNITY_BATCH}")
    if(rest EQUAL 0 OR i EQUAL total)
      list(LENGTH out batch)
      set(f ${CMAKE_CURRENT_BINARY_DIR}/batches/${A_TARGET}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${f} CONTENT "${content}" @ONLY)
      list(APPEND out ${f})
      set(content)
    endif()
  endforeach()
  set(${A_OUT} ${out} PARENT_SCOPE)
endfunction()

# skerrow_library(NAME name DIRS dir... [LIBS lib...] [NO_BATCHES])
# Globs *.cpp under each DIRS folder (relative to the current source dir); headers are reached
# from the repository root, e.g. #include "flute/src/common/alc.hpp".
function(skerrow_library)
  cmake_parse_arguments(A "NO_BATCHES" "NAME" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(e ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${e}")
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  elseif(NOT A_NO_BATCHES)
    skerrow_batches(OUT srcs TARGET ${A_NAME} SOURCES ${srcs})
  endif()
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  skerrow_warnings(${A_NAME})
endfunction()

# skerrow_tests(NAME name DIR dir LIBS lib... [LABEL label] [EXCLUDE regex...])
# One GoogleTest binary from every *.cpp under DIR (but those EXCLUDE matches). Tests run from the build folder with the
# environment variable SKERROW_SHARED pointing at ../shared beside the repository.
function(skerrow_tests)
  cmake_parse_arguments(A "" "NAME;DIR;LABEL" "LIBS;EXCLUDE" ${ARGN})
  if(NOT SKERROW_TESTS OR SKERROW_FUZZ)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}/*.cpp)
  foreach(e ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${e}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  skerrow_batches(OUT srcs TARGET ${A_NAME} SOURCES ${srcs})
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # ctest starts an end-to-end binary once per test: a position-dependent executable has no
  # millions of relative relocations (sanitizer metadata) for the loader to apply at every start.
  target_link_options(${A_NAME} PRIVATE -no-pie)
  target_compile_definitions(${A_NAME} PRIVATE
    SKERROW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKERROW_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    SKERROW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  skerrow_warnings(${A_NAME})
  if(A_LABEL STREQUAL "unit")
    # One process runs a binary's unit tests: starting a sanitizer binary costs more than most of
    # its tests (821 processes took ten minutes of CPU, one per binary under one). A failure still
    # names its test in the output; run the binary with --gtest_filter to pick tests.
    add_test(NAME ${A_NAME} COMMAND ${A_NAME} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    set_tests_properties(${A_NAME} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
  else()
    # The end-to-end tests wait on paced replays: one process each, so they run side by side.
    gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${A_LABEL} TIMEOUT 300
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()

# skerrow_fuzz(NAME name SOURCE file LIBS lib...): a libFuzzer target, built only with clang in
# the SKERROW_FUZZ build.
function(skerrow_fuzz)
  cmake_parse_arguments(A "" "NAME;SOURCE" "LIBS" ${ARGN})
  if(NOT SKERROW_FUZZ)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCE})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# skerrow_bench(NAME name SOURCES file... LIBS lib...): a Google Benchmark program (compiled in
# CI, run by hand in Release).
function(skerrow_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark)
  skerrow_warnings(${A_NAME})
endfunction()
