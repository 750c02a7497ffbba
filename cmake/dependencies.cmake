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

# libsodium (Ed25519, BLAKE2b) and brotli (the embedded page) as vemtra_sodium
# and vemtra_brotli.
add_library(vemtra_sodium INTERFACE)
add_library(vemtra_brotli INTERFACE)
if(WIN32)
  function(vemtra_find_mingw_dep var kind name)
    if(kind STREQUAL "header")
      find_path(${var} ${name})
    else()
      find_library(${var} NAMES ${name})
    endif()
    if(NOT ${var})
      message(FATAL_ERROR "${name} for mingw-w64 is missing from ${VEMTRA_MINGW_DEPS}: run scripts/mingw-deps")
    endif()
  endfunction()
  vemtra_find_mingw_dep(VEMTRA_SODIUM_INCLUDE header sodium.h)
  vemtra_find_mingw_dep(VEMTRA_SODIUM_LIBRARY library libsodium.a)
  vemtra_find_mingw_dep(VEMTRA_BROTLI_INCLUDE header brotli/decode.h)
  vemtra_find_mingw_dep(VEMTRA_BROTLIDEC_LIBRARY library libbrotlidec-static.a)
  vemtra_find_mingw_dep(VEMTRA_BROTLIENC_LIBRARY library libbrotlienc-static.a)
  vemtra_find_mingw_dep(VEMTRA_BROTLICOMMON_LIBRARY library libbrotlicommon-static.a)
  target_include_directories(vemtra_sodium SYSTEM INTERFACE ${VEMTRA_SODIUM_INCLUDE})
  # A static libsodium must not declare its functions as DLL imports.
  target_compile_definitions(vemtra_sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(vemtra_sodium INTERFACE ${VEMTRA_SODIUM_LIBRARY} advapi32)
  target_include_directories(vemtra_brotli SYSTEM INTERFACE ${VEMTRA_BROTLI_INCLUDE})
  target_link_libraries(vemtra_brotli INTERFACE
    ${VEMTRA_BROTLIDEC_LIBRARY} ${VEMTRA_BROTLIENC_LIBRARY} ${VEMTRA_BROTLICOMMON_LIBRARY})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VEMTRA_PC_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(VEMTRA_PC_BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
  target_link_libraries(vemtra_sodium INTERFACE PkgConfig::VEMTRA_PC_SODIUM)
  target_link_libraries(vemtra_brotli INTERFACE PkgConfig::VEMTRA_PC_BROTLI)
endif()
