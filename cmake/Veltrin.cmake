# Helpers that give every folder the same shape: one static library per folder,
# one GoogleTest executable per folder's tests/, strict warnings on our own code.

set(VELTRIN_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Veltrin.app")

include(${CMAKE_CURRENT_LIST_DIR}/Sanitize.cmake)

function(veltrin_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror ${VELTRIN_SANITIZE_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endfunction()

# veltrin_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# makes the target veltrin_<name>; headers are included by folder path from the top.
function(veltrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  set(target veltrin_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  veltrin_strict(${target})
endfunction()

# What CTest gives every test executable. A run in which some tests were
# skipped and none failed ends with VELTRIN_TEST_SKIPPED (tests/support/TestMain.cpp),
# which CTest reports as skipped; `make test` lists the skipped cases and why.
set(VELTRIN_TEST_SKIPPED 77)
set(VELTRIN_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;VELTRIN_TEST_SKIP_EXIT_CODE=${VELTRIN_TEST_SKIPPED}")
list(APPEND VELTRIN_TEST_ENVIRONMENT ${VELTRIN_SANITIZE_ENVIRONMENT})

# veltrin_tests(<name> SOURCES ... [LIBS ...] [WRAPPER command...])
# makes one test executable <name>_tests and registers it with CTest. A WRAPPER
# (for example a script that starts dbus-run-session) runs the executable for
# CTest and hands back its exit code.
function(veltrin_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;WRAPPER" ${ARGN})
  set(target ${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE veltrin_test_support ${ARG_LIBS} GTest::gmock)
  veltrin_strict(${target})
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${VELTRIN_TEST_ENVIRONMENT}"
    SKIP_RETURN_CODE ${VELTRIN_TEST_SKIPPED}
    TIMEOUT 600)
endfunction()
