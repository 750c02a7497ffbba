// How a path splits into a prefix, a root and components, in the Windows
// syntax (drive, verbatim, UNC and device prefixes) and in the POSIX one.
// Pure text work: both parsers build and run on every system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vemtra::os {

enum class PathPrefix {
  None,
  Drive,          // C:
  VerbatimDrive,  // \\?\C:
  Verbatim,       // \\?\name
  VerbatimUnc,    // \\?\UNC\server\share
  Device,         // \\.\name
  Unc,            // \\server\share
};

enum class ComponentKind { Normal, CurrentDir, ParentDir };

template <class Char>
struct BasicPathComponent {
  ComponentKind kind;
  std::basic_string<Char> text;
  bool operator==(const BasicPathComponent&) const = default;
};

template <class Char>
struct BasicParsedPath {
  PathPrefix prefix = PathPrefix::None;
  std::basic_string<Char> prefix_text;  // exactly as written
  bool has_root = false;                // a separator right after the prefix
  std::vector<BasicPathComponent<Char>> components;
  // Windows: a prefix, rooted (a drive prefix needs the separator, every
  // other prefix is rooted by itself). POSIX: starts with "/".
  bool absolute = false;
  // Starts on a local drive: a drive or verbatim drive prefix on Windows,
  // the root on POSIX.
  bool local_volume = false;
  Char separator = '/';  // what joins levels: "\" on Windows

  bool verbatim() const {
    return prefix == PathPrefix::VerbatimDrive || prefix == PathPrefix::Verbatim ||
           prefix == PathPrefix::VerbatimUnc;
  }
  // The prefix, the root and the first `count` components, joined with the separator.
  std::basic_string<Char> level_text(std::size_t count) const;
};

// Windows syntax: "\" and "/" separate, except after a verbatim prefix
// ("\\?\"), where only "\" does; "." is dropped except after a verbatim prefix.
template <class Char>
BasicParsedPath<Char> parse_windows_path(std::basic_string_view<Char> text);

// POSIX syntax: "/" separates; "." is dropped.
BasicParsedPath<char> parse_posix_path(std::string_view text);

// This system's own syntax.
using ParsedPath = BasicParsedPath<std::filesystem::path::value_type>;
ParsedPath parse_path(const std::filesystem::path& path);

extern template struct BasicParsedPath<char>;
extern template struct BasicParsedPath<char16_t>;
extern template struct BasicParsedPath<wchar_t>;
extern template BasicParsedPath<char16_t> parse_windows_path(std::u16string_view);
extern template BasicParsedPath<wchar_t> parse_windows_path(std::wstring_view);

}  // namespace vemtra::os
