# Cross-compiles the Windows x64 build with mingw-w64 (posix threads) and runs
# its test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The static mingw builds of libsodium and brotli live in the cache folder
# that scripts/mingw-deps fills (VEMTRA_MINGW_DEPS overrides its place), each
# under a stable name that points at the build of the current version.
if(NOT "$ENV{VEMTRA_MINGW_DEPS}" STREQUAL "")
  set(VEMTRA_MINGW_DEPS "$ENV{VEMTRA_MINGW_DEPS}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(VEMTRA_MINGW_DEPS "$ENV{XDG_CACHE_HOME}/vemtra/mingw-deps")
else()
  set(VEMTRA_MINGW_DEPS "$ENV{HOME}/.cache/vemtra/mingw-deps")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32
    ${VEMTRA_MINGW_DEPS}/libsodium ${VEMTRA_MINGW_DEPS}/brotli)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The WebView2 SDK that scripts/webview2-sdk fetches (VEMTRA_WEBVIEW2_SDK
# overrides its place); "current" points at the pinned version's native part.
if(NOT "$ENV{VEMTRA_WEBVIEW2_SDK}" STREQUAL "")
  set(VEMTRA_WEBVIEW2_SDK "$ENV{VEMTRA_WEBVIEW2_SDK}/current")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(VEMTRA_WEBVIEW2_SDK "$ENV{XDG_CACHE_HOME}/vemtra/webview2-sdk/current")
else()
  set(VEMTRA_WEBVIEW2_SDK "$ENV{HOME}/.cache/vemtra/webview2-sdk/current")
endif()
set(VEMTRA_WEBVIEW2_INCLUDE "${VEMTRA_WEBVIEW2_SDK}/include")
set(VEMTRA_WEBVIEW2_LOADER "${VEMTRA_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
if(NOT EXISTS "${VEMTRA_WEBVIEW2_INCLUDE}/WebView2.h")
  message(FATAL_ERROR "The WebView2 SDK is missing from ${VEMTRA_WEBVIEW2_SDK}: run scripts/webview2-sdk")
endif()
