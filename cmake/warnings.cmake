# Every target of the project builds with the same warning set, and warnings
# stay at zero in both builds.
add_library(vemtra_warnings INTERFACE)
target_compile_options(vemtra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(WIN32)
  # Unicode Win32 entry points and no min/max macros everywhere.
  target_compile_definitions(vemtra_warnings INTERFACE
    UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
endif()
