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
  # The thread sanitizer does not model stand-alone fences
  # (std::atomic_thread_fence): GCC warns at each use, which is no error of ours.
  if(ULVO_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

# The environment a program the project does not build (Qt's qmltestrunner)
# needs to load the project's instrumented plug-ins: in address-sanitizer
# builds the sanitizer's runtime comes first, and its leak check is off (that
# program's own objects have none of the project's suppressions; the plug-ins'
# leaks are checked in the project's own test programs). Empty elsewhere.
set(ULVO_FOREIGN_HOST_ENV "")
if(ULVO_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE ULVO_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ULVO_FOREIGN_HOST_ENV "LD_PRELOAD=${ULVO_ASAN_RUNTIME}" "LSAN_OPTIONS=detect_leaks=0")
endif()

add_compile_options(-Wall -Wextra)

# What a build costs is mostly debug information and links: every test
# program links the whole engine. The libraries and the program keep their
# full debug information in split DWARF files beside their objects (.dwo,
# which debuggers read from the build folder), so a link copies only the
# small skeletons; test and benchmark programs' own code carries line tables
# (ulvo_reduce_debug_info), enough for a backtrace. Debug sections are
# compressed in objects and programs (debuggers and symbolisers read that).
option(ULVO_SPLIT_DWARF "Keep full debug information in .dwo files beside the objects" ON)
set(ULVO_HAS_DEBUG_INFO OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  set(ULVO_HAS_DEBUG_INFO ON)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  if(ULVO_SANITIZE AND ULVO_HAS_DEBUG_INFO)
    # A sanitizer's symbolizer reads the program's own line tables, never
    # split files: a sanitizer build keeps line tables (with the inlined
    # frames its reports and suppressions name) in every object instead.
    add_compile_options(-g1)
  elseif(ULVO_SPLIT_DWARF AND ULVO_HAS_DEBUG_INFO)
    add_compile_options(-gsplit-dwarf)
    # GCC gives every split object a name index (.debug_gnu_pubnames and
    # pubtypes) that no option turns off: a third of each test program.
    # Debuggers find the names in the .dwo files without it, so a program
    # drops it once linked. objcopy writes a new file that replaces the
    # linked one in one rename (it would rewrite the program in place): the
    # program a link leaves is a file that only that objcopy, which has
    # ended, ever held open for writing, whatever still holds the linker's.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_OBJCOPY)
      string(APPEND CMAKE_CXX_LINK_EXECUTABLE
        " && \"${CMAKE_OBJCOPY}\" --remove-section=.debug_gnu_pubnames --remove-section=.debug_gnu_pubtypes <TARGET> <TARGET>.stripped"
        " && mv -f <TARGET>.stripped <TARGET>")
    endif()
  endif()
  # The objects' and .dwo files' debug sections are compressed too: the build
  # folder holds half as much for a few per cent more compile time.
  if(ULVO_HAS_DEBUG_INFO)
    add_compile_options(-gz=zlib)
  endif()
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Test and benchmark programs' own sources: line tables only, unless the
# build is a Debug build, where they keep everything.
set(ULVO_TEST_DEBUG_INFO "" CACHE STRING
  "Debug information options of test and benchmark sources (default: line tables, full in Debug builds)")
if(ULVO_TEST_DEBUG_INFO STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(ULVO_TEST_DEBUG_INFO_OPTIONS -g1 -gno-split-dwarf)
else()
  separate_arguments(ULVO_TEST_DEBUG_INFO_OPTIONS UNIX_COMMAND "${ULVO_TEST_DEBUG_INFO}")
endif()
# Their programs (a test or benchmark program links most of the engine, so
# most of its size is the libraries' line tables and address tables) compress
# their debug sections with zstd, a fifth smaller than zlib; gdb and binutils
# read both. Not in sanitizer builds: the sanitizers' symbolizer reads zlib
# only.
set(ULVO_TEST_LINK_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ULVO_SANITIZE AND ULVO_HAS_DEBUG_INFO)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,--compress-debug-sections=zstd" ULVO_LINKER_ZSTD)
  if(ULVO_LINKER_ZSTD)
    set(ULVO_TEST_LINK_OPTIONS -Wl,--compress-debug-sections=zstd)
  endif()
endif()
function(ulvo_reduce_debug_info target)
  if(ULVO_TEST_DEBUG_INFO_OPTIONS)
    target_compile_options(${target} PRIVATE ${ULVO_TEST_DEBUG_INFO_OPTIONS})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND ULVO_TEST_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${ULVO_TEST_LINK_OPTIONS})
  endif()
endfunction()

# Test programs carry no static symbol table (a fifth of each program):
# debuggers name their functions from the debug information (the libraries'
# .dwo files, the test sources' line tables with their functions), and the
# crash handler's backtraces read the dynamic symbols, which stay. Benchmarks
# keep theirs for profilers. An empty list of symbols to keep drops the table.
set(ULVO_TEST_SYMBOLS_OPTIONS "")
if(ULVO_TEST_LINK_OPTIONS)
  set(ULVO_NO_SYMBOLS_FILE ${PROJECT_BINARY_DIR}/no-symbols.txt)
  file(WRITE ${ULVO_NO_SYMBOLS_FILE} "")
  set(ULVO_TEST_SYMBOLS_OPTIONS -Wl,--retain-symbols-file=${ULVO_NO_SYMBOLS_FILE})
endif()

# Test programs' own sources are compiled for compiling fast (-Og) in a
# RelWithDebInfo build: most of their compile is the optimiser's work on
# their cases' code, and what they test is the libraries' code, compiled as
# the build says. Benchmarks keep the build's optimisation.
set(ULVO_TEST_OPTIMIZATION "" CACHE STRING
  "Optimisation options of test sources (default: -Og in RelWithDebInfo builds, else the build's)")
if(ULVO_TEST_OPTIMIZATION STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(ULVO_TEST_OPTIMIZATION_OPTIONS -Og)
else()
  separate_arguments(ULVO_TEST_OPTIMIZATION_OPTIONS UNIX_COMMAND "${ULVO_TEST_OPTIMIZATION}")
endif()
# A test program's own sources (and the headers they precompile).
function(ulvo_compile_as_test target)
  ulvo_reduce_debug_info(${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND ULVO_TEST_SYMBOLS_OPTIONS)
    target_link_options(${target} PRIVATE ${ULVO_TEST_SYMBOLS_OPTIONS})
  endif()
  if(ULVO_TEST_OPTIMIZATION_OPTIONS)
    target_compile_options(${target} PRIVATE ${ULVO_TEST_OPTIMIZATION_OPTIONS})
  endif()
endfunction()

# Debian's mold links a test program in a fraction of the default linker's
# time; without it the default linker does the same work, slower.
option(ULVO_USE_MOLD "Link with mold when it is installed" ON)
if(ULVO_USE_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(ULVO_MOLD mold)
  if(ULVO_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "mold is not installed: linking with the default linker (scripts/setup installs mold)")
  endif()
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

# Precompiled headers: the standard library and Qt Core headers nearly every
# source includes, parsed once per library instead of once per source; the
# test programs share one set with GoogleTest added (ulvo_test_pch in
# testsupport). Off for a build that wants to see each source's own includes.
option(ULVO_PCH "Precompile the most used standard, Qt and GoogleTest headers" ON)
set(ULVO_PCH_HEADERS <algorithm> <atomic> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <string> <thread> <utility> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject>
  <QList> <QLoggingCategory> <QMap> <QObject> <QPointer> <QString> <QStringList> <QVariant>)
function(ulvo_precompile_headers target)
  if(ULVO_PCH)
    target_precompile_headers(${target} PRIVATE ${ULVO_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# One static library per area: position-independent (it is linked into the
# program and the plug-in) with hidden visibility.
# The libraries share one set of precompiled headers (ulvo_area_pch); OWN_PCH
# for a library whose sources are compiled with a macro those headers read.
function(ulvo_add_area_library name)
  cmake_parse_arguments(ARG "OWN_PCH" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_OWN_PCH)
    ulvo_precompile_headers(${name})
  elseif(ULVO_PCH)
    target_precompile_headers(${name} REUSE_FROM ulvo_area_pch)
  endif()
endfunction()

# The project's libraries and programs compile their sources in batches,
# each batch one unit: sources of one target share most headers, and a batch
# parses them and compiles their inline functions and templates once. A
# source that shares a file-local name with another source of its target (a
# kRate, a Rig, a part's parameter table) compiles on its own:
# cmake/unity-apart.txt lists those. Every other source of a target compiles
# together with all the others (checked with ULVO_UNITY_BATCH=1000), so how
# the batches fall never matters. A source that includes its own moc output,
# one generated by the build and one with options of its own
# (COMPILE_OPTIONS, COMPILE_DEFINITIONS...) compile on their own too, and so
# does every source of a target whose ULVO_UNITY property is OFF.
# The test and benchmark functions below batch their programs;
# ulvo_unity_everything, called once at the end of the top-level list file,
# batches every other library and program.
# The batches include their sources by paths relative to themselves, so that
# two clones of the project at different paths share their compiler cache.
set(ULVO_UNITY_BATCH 8 CACHE STRING "Sources per unit of a library or program (0: each on its own)")
get_filename_component(ULVO_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-apart.txt ULVO_UNITY_APART REGEX "^[^#]")
list(TRANSFORM ULVO_UNITY_APART PREPEND ${ULVO_SOURCE_ROOT}/)
# A line ending in "/" names a folder: every source below it.
set(ULVO_UNITY_APART_FOLDERS ${ULVO_UNITY_APART})
list(FILTER ULVO_UNITY_APART_FOLDERS INCLUDE REGEX "/$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unity-apart.txt)
set(ULVO_UNITY_OWN_OPTIONS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
  SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION)

# Writes one batch of `target` (its number `index`) and takes its sources out
# of the target's own compiles.
function(ulvo_write_unity_batch target index)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(folder ${binary_dir}/${target}.batches)
  set(unit ${folder}/batch_${index}.cpp)
  set(content "// Sources of ${target} compiled as one unit (cmake/UlvoBuild.cmake).\n")
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${folder} ${source})
    string(APPEND content "#include \"${relative}\"\n")
  endforeach()
  # Written only when it changes: an unchanged batch is not compiled again.
  file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${unit})
endfunction()

# Whether `path`, a source of `target`, may compile in a batch (in `result`).
function(ulvo_unity_batchable target path result)
  set(${result} FALSE PARENT_SCOPE)
  if(NOT path MATCHES "\\.cpp$" OR path IN_LIST ULVO_UNITY_APART)
    return()
  endif()
  foreach(folder ${ULVO_UNITY_APART_FOLDERS})
    string(FIND ${path} ${folder} at)
    if(at EQUAL 0)
      return()
    endif()
  endforeach()
  get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
  if(generated)
    return()
  endif()
  foreach(property ${ULVO_UNITY_OWN_OPTIONS})
    get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  file(STRINGS ${path} own_moc REGEX "^#include \"[^\"]*(\\.moc|moc_[^\"]*\\.cpp)\"")
  if(own_moc)
    return()
  endif()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

function(ulvo_unity_sources target)
  get_target_property(done ${target} ULVO_UNITY_DONE)
  set_target_properties(${target} PROPERTIES ULVO_UNITY_DONE ON)
  get_property(opted TARGET ${target} PROPERTY ULVO_UNITY SET)
  get_target_property(wanted ${target} ULVO_UNITY)
  if(done OR NOT ULVO_UNITY_BATCH GREATER 0 OR (opted AND NOT wanted))
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batchable "")
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    ulvo_unity_batchable(${target} ${path} ok)
    if(ok)
      list(APPEND batchable ${path})
    endif()
  endforeach()
  # A single source compiles as it is.
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(batch "")
  set(index 0)
  foreach(path ${batchable})
    list(APPEND batch ${path})
    list(LENGTH batch count)
    if(count EQUAL ULVO_UNITY_BATCH)
      ulvo_write_unity_batch(${target} ${index} ${batch})
      set(batch "")
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(batch)
    ulvo_write_unity_batch(${target} ${index} ${batch})
  endif()
  # A source's own types in an anonymous namespace are seen from the batch as
  # if a header declared them; they are still the one source's alone.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Batches every library and program of the project (the folders below the
# calling list file's) that is not batched yet.
function(ulvo_unity_everything)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        ulvo_unity_sources(${target})
      endif()
    endforeach()
  endwhile()
endfunction()

# A test program's sources use the headers the test programs share. A program
# whose sources are compiled with a macro those headers read (a library's
# -D_REENTRANT, say) cannot use them and precompiles the same set itself (OWN).
set(ULVO_TEST_PCH_HEADERS <gtest/gtest.h> <QCoreApplication> <QProcess> <QTemporaryDir> <QThread>)
function(ulvo_use_test_pch target)
  cmake_parse_arguments(ARG "OWN" "" "" ${ARGN})
  if(NOT ULVO_PCH)
    return()
  endif()
  if(ARG_OWN)
    ulvo_precompile_headers(${target} ${ULVO_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM ulvo_test_pch)
  endif()
endfunction()

# A GoogleTest program whose cases are registered with CTest under a label.
# The test main (ulvo_test_main) creates a QCoreApplication; pass GUI to get a
# QGuiApplication on the offscreen platform instead, WIDGETS for a QApplication.
# OWN_PCH: its sources' options differ from the shared precompiled headers'.
# The cases of a test program are listed as the discovery lists them, but
# into a file of the listing's own, moved over the list only once whole: two
# ctest runs at once in one folder each rewrote the list of a program newer
# than it, interleaved, and the broken list stayed (it is newer than the
# program). A listing cut off leaves only its own file behind.
function(ulvo_list_tests_whole name properties)
  get_property(test_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK test_includes)
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_listed.cmake")
  set(whole_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_listing.cmake")
  file(GENERATE OUTPUT "${whole_include}" CONTENT
"set(program [==[$<TARGET_FILE:${name}>]==])
set(listed [==[${listed}]==])
if(EXISTS \"\${program}\")
  if(NOT EXISTS \"\${listed}\" OR NOT \"\${listed}\" IS_NEWER_THAN \"\${program}\" OR
     NOT \"\${listed}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    string(RANDOM LENGTH 16 listing)
    include([==[${_GOOGLETEST_DISCOVER_TESTS_SCRIPT}]==])
    gtest_discover_tests_impl(
      TEST_EXECUTABLE \"\${program}\"
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[${properties}]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[${name}_TESTS]==]
      CTEST_FILE \"\${listed}.\${listing}\"
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
    file(RENAME \"\${listed}.\${listing}\" \"\${listed}\")
  endif()
  include(\"\${listed}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  list(APPEND test_includes "${whole_include}")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES "${test_includes}")
endfunction()

function(ulvo_add_test name)
  cmake_parse_arguments(ARG "GUI;WIDGETS;OWN_PCH" "" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  ulvo_compile_as_test(${name})
  # Its moc output is empty but for a few programs: loading the precompiled
  # headers would cost more than compiling it.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  ulvo_unity_sources(${name})
  if(ARG_OWN_PCH)
    ulvo_use_test_pch(${name} OWN)
  else()
    ulvo_use_test_pch(${name})
  endif()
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
  # The cases are listed when ctest reads the tests (again once the program
  # is newer than its list), not in the link step: a program run the moment
  # its link ends failed by chance on a loaded machine ("Text file busy")
  # and stopped the build; a build never runs what it has just written.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${first_label}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  ulvo_list_tests_whole(${name} "LABELS;${first_label};ENVIRONMENT;QT_QPA_PLATFORM=offscreen")
  # For scripts/sanitize, which builds the programs a selection of labels
  # needs before their cases are known (they are found once built).
  list(JOIN ARG_LABEL "," label_text)
  set_property(GLOBAL APPEND PROPERTY ULVO_TEST_PROGRAMS "${name} ${label_text}")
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
  # Each source is compiled through a one-line unit of the fuzzer's own: a
  # source that a test program of the same folder shares is marked as a
  # header there by its unity batch, and would otherwise not be compiled.
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/fuzz_${name}.units)
  set(units "")
  set(index 0)
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT path MATCHES "\\.cpp$")
      list(APPEND units ${path})
      continue()
    endif()
    get_filename_component(stem ${source} NAME_WE)
    file(RELATIVE_PATH relative ${folder} ${path})
    set(unit ${folder}/${index}_${stem}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${relative}\"\n" @ONLY)
    list(APPEND units ${unit})
    math(EXPR index "${index} + 1")
  endforeach()
  add_executable(fuzz_${name} ${units})
  set_target_properties(fuzz_${name} PROPERTIES ULVO_UNITY OFF)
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
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers.txt CONTENT "${lines}\n")
  endif()
endfunction()

# Writes test-programs.txt: each test program of ulvo_add_test and its
# labels (comma-separated), a line each; called once at the end of the
# top-level list file.
function(ulvo_write_test_program_list)
  get_property(programs GLOBAL PROPERTY ULVO_TEST_PROGRAMS)
  list(JOIN programs "\n" lines)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-programs.txt CONTENT "${lines}\n")
endfunction()

function(ulvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  ulvo_reduce_debug_info(${name})
  ulvo_unity_sources(${name})
  if(ULVO_PCH)
    target_precompile_headers(${name} REUSE_FROM ulvo_bench_pch)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ulvo_realtime_hooks benchmark::benchmark)
endfunction()
