# vemtra_library(NAME [DEPS ...]) builds one folder of the source tree as a
# static library: its portable .cpp files, plus the ones in the folder named
# after the operating system (posix/ or windows/) when that folder exists.
function(vemtra_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB native CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${VEMTRA_OS_DIR}/*.cpp)
  add_library(${name} STATIC ${portable} ${native})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE vemtra_warnings)
endfunction()

# vemtra_test(NAME SOURCES... DEPS ... [LABELS ...] [PROPERTIES key value ...])
# builds one GoogleTest program and registers its cases with ctest (under
# Wine in the Windows build); PROPERTIES are set on every case. On POSIX every
# case runs with the build tree's own runtime folder, so that no test meets a
# single instance that the user is running.
function(vemtra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main vemtra_warnings)
  set(properties ${ARG_PROPERTIES})
  if(NOT WIN32)
    list(APPEND properties ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${VEMTRA_TEST_RUNTIME_DIR}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# The form in which a test program is given a path of the build machine: the
# Windows build's tests see the host's root folder as drive Z: under Wine.
function(vemtra_test_path out path)
  if(WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()
