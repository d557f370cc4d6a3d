# Shared build settings and helpers for the project's libraries, tests and benchmarks.

set(ULVO_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(ULVO_SANITIZE)
  add_compile_options(-fsanitize=${ULVO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ULVO_SANITIZE})
endif()

add_compile_options(-Wall -Wextra)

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
# QGuiApplication on the offscreen platform instead.
function(ulvo_add_test name)
  cmake_parse_arguments(ARG "GUI" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ulvo_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ulvo_test_main)
  endif()
  # Objects, not an archive member: the sanitizer runtime looks the symbol up.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ulvo_tsan_suppressions)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(ulvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
