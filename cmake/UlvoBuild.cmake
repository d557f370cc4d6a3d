# Shared build settings and helpers for the project's libraries, tests and benchmarks.

set(ULVO_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(ULVO_SANITIZE)
  add_compile_options(-fsanitize=${ULVO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ULVO_SANITIZE})
  # Undefined behaviour stops the program at the first finding, like an
  # address error does, so a test run cannot pass over it.
  if(ULVO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

add_compile_options(-Wall -Wextra)

# Every test program links the whole engine with its debug information: the
# linker compresses that, which keeps a full build at well under half its size
# on disk (debuggers and symbolisers read compressed sections).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# libFuzzer targets of the readers of outside input: built only on request,
# with clang (scripts/fuzz configures such a build and runs them). Every
# library is built with the fuzzer's coverage instrumentation.
option(ULVO_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(ULVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ULVO_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()

# CI builds treat warnings as errors; developers' own builds keep them warnings.
option(ULVO_WERROR "Treat compiler warnings as errors" OFF)
if(ULVO_WERROR)
  add_compile_options(-Werror)
endif()

# One static library per area: position-independent (it is linked into the
# program and the plug-in) with hidden visibility.
function(ulvo_add_area_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# A GoogleTest program whose cases are registered with CTest under a label.
# The test main (ulvo_test_main) creates a QCoreApplication; pass GUI to get a
# QGuiApplication on the offscreen platform instead, WIDGETS for a QApplication.
function(ulvo_add_test name)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE ulvo_test_main_widgets)
  elseif(ARG_GUI)
    target_link_libraries(${name} PRIVATE ulvo_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ulvo_test_main)
  endif()
  # Objects, not an archive member: the sanitizer runtime looks the symbol up.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ulvo_sanitizer_suppressions)
  # The discovery passes its properties on as one flat list, which would split
  # several labels: it gets the first, and all are set once the tests are known.
  set(first_label "")
  if(ARG_LABEL)
    list(GET ARG_LABEL 0 first_label)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${first_label}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  list(LENGTH ARG_LABEL label_count)
  if(label_count GREATER 1)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABEL}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()

# A libFuzzer program fuzz_<name>, built only with ULVO_FUZZ. Its seed corpus
# is the folder fuzz/corpus/<name> beside it; MAX_LEN is the largest input
# it is given (default 4096 bytes). scripts/fuzz finds them through the list
# fuzzers.txt in the build folder.
function(ulvo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT ULVO_FUZZ)
    return()
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} ulvo_fuzz_support)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers fuzz_${name})
  set_property(GLOBAL APPEND PROPERTY ULVO_FUZZERS
    "${name} ${ARG_MAX_LEN} $<TARGET_FILE:fuzz_${name}> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}")
endfunction()

# Writes fuzzers.txt (name, largest input, program, seed folder per line);
# called once at the end of the top-level list file.
function(ulvo_write_fuzzer_list)
  if(ULVO_FUZZ)
    get_property(fuzzers GLOBAL PROPERTY ULVO_FUZZERS)
    list(JOIN fuzzers "\n" lines)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${lines}\n")
  endif()
endfunction()

function(ulvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ulvo_realtime_hooks benchmark::benchmark)
endfunction()
