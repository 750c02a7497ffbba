# Third-party libraries. The Linux build uses Debian's packages; the Windows
# build uses mingw-w64 builds of the C libraries (scripts/mingw-deps makes
# them) and the header-only C++ libraries from the host's include folder.

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Header-only C++ libraries: the Windows build sees only these folders of the
# host's /usr/include, never the whole of it.
set(VEMTRA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VEMTRA_HOST_HEADERS})
foreach(dir fmt nlohmann)
  if(NOT EXISTS ${VEMTRA_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${VEMTRA_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(vemtra_fmt INTERFACE)
target_compile_definitions(vemtra_fmt INTERFACE FMT_HEADER_ONLY)
add_library(vemtra_json INTERFACE)
if(WIN32)
  target_include_directories(vemtra_fmt SYSTEM INTERFACE ${VEMTRA_HOST_HEADERS})
  target_include_directories(vemtra_json SYSTEM INTERFACE ${VEMTRA_HOST_HEADERS})
endif()
