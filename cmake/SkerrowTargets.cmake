# Helpers shared by every folder: one static library per top-level folder built from a glob of
# its sources, one GoogleTest binary per library, libFuzzer targets when SKERROW_FUZZ is on.

function(skerrow_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(SKERROW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# skerrow_library(NAME name DIRS dir... [LIBS lib...])
# Globs *.cpp under each DIRS folder (relative to the current source dir); headers are reached
# from the repository root, e.g. #include "flute/src/common/alc.hpp".
function(skerrow_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;LIBS;EXCLUDE" ${ARGN})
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
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # ctest starts the binary once per test: a position-dependent executable has no millions of
  # relative relocations (sanitizer metadata) for the loader to apply at every start.
  target_link_options(${A_NAME} PRIVATE -no-pie)
  target_compile_definitions(${A_NAME} PRIVATE
    SKERROW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKERROW_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    SKERROW_BINARY_DIR="${PROJECT_BINARY_DIR}")
  skerrow_warnings(${A_NAME})
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL} TIMEOUT 300
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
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
