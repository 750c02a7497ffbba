// Both path syntaxes, independent of the system this runs on.
#include "os/path_syntax.hpp"

namespace vemtra::os {
namespace {

template <class Char>
using View = std::basic_string_view<Char>;

// Inside a verbatim path only the backslash separates, so "/" there is part of a name.
template <class Char>
bool is_windows_separator(Char c, bool verbatim) {
  return c == Char('\\') || (!verbatim && c == Char('/'));
}

template <class Char>
bool is_ascii_letter(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

// Compares with an ASCII literal unit by unit.
template <class Char>
bool begins_with(View<Char> text, std::string_view literal) {
  if (text.size() < literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (text[i] != Char(literal[i])) return false;
  }
  return true;
}

// Index of the first separator at or after `from`, or the end.
template <class Char>
std::size_t next_separator(View<Char> text, std::size_t from, bool verbatim) {
  while (from < text.size() && !is_windows_separator(text[from], verbatim)) ++from;
  return from;
}

// Ends the server and share of a UNC form that starts at `from`; 0 when one is empty.
template <class Char>
std::size_t end_of_server_share(View<Char> text, std::size_t from, bool verbatim) {
  const std::size_t server_end = next_separator(text, from, verbatim);
  // No server, or a server reaching the end, makes a plain path no UNC form (0); a verbatim one
  // ends its prefix there instead. Example: "\\srv\sh\a" from 2 gives server_end 5 and share_end
  // 8, so the prefix is "\\srv\sh".
  if (server_end == from || server_end == text.size()) return verbatim ? server_end : 0;
  const std::size_t share_end = next_separator(text, server_end + 1, verbatim);
  // An empty share, as in "\\srv\\a", makes a plain path no UNC form.
  if (share_end == server_end + 1 && !verbatim) return 0;
  return share_end;
}

template <class Char>
void parse_verbatim_prefix(View<Char> text, BasicParsedPath<Char>& out, std::size_t& pos) {
  pos = 4;  // after \\?\ .
  const View<Char> rest = text.substr(pos);
  if (begins_with(rest, "UNC\\")) {
    out.prefix = PathPrefix::VerbatimUnc;
    // Example: "\\?\UNC\srv\sh" starts the server at 8 and ends the prefix at 14, the end of the
    // text.
    pos = end_of_server_share(text, pos + 4, true);
  } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == Char(':') &&
             (rest.size() == 2 || rest[2] == Char('\\'))) {
    // Only a letter and colon followed by the end or "\" count, so "\\?\C:x" falls to the plain
    // verbatim branch.
    out.prefix = PathPrefix::VerbatimDrive;
    pos += 2;
  } else {
    out.prefix = PathPrefix::Verbatim;
    // The name runs to the next backslash: "\\?\name\a" gets the prefix "\\?\name".
    pos = next_separator(text, pos, true);
  }
}

template <class Char>
std::size_t parse_windows_prefix(View<Char> text, BasicParsedPath<Char>& out) {
  std::size_t pos = 0;
  // Tested first, with backslashes only, because a verbatim prefix also starts with two
  // separators.
  if (begins_with(text, "\\\\?\\")) {
    parse_verbatim_prefix(text, out, pos);
  } else if (text.size() >= 2 && is_windows_separator(text[0], false) &&
             is_windows_separator(text[1], false)) {
    if (text.size() >= 4 && text[2] == Char('.') && is_windows_separator(text[3], false)) {
      out.prefix = PathPrefix::Device;
      pos = next_separator(text, 4, false);
    } else if (const std::size_t end = end_of_server_share(text, 2, false); end != 0) {
      out.prefix = PathPrefix::Unc;
      pos = end;
    }
  } else if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == Char(':')) {
    out.prefix = PathPrefix::Drive;
    pos = 2;
  }
  return pos;
}

template <class Char, class IsSeparator>
void split_components(View<Char> rest, bool keep_current_dir, IsSeparator is_separator,
                      BasicParsedPath<Char>& out) {
  std::size_t start = 0;
  // The <= lets the part after the last separator be handled too; start = end + 1 then passes the
  // size and ends the loop. Example: "a//./b/" yields only "a" and "b".
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const View<Char> part = rest.substr(start, end - start);
    const bool dot = part.size() == 1 && part[0] == Char('.');
    const bool dot_dot = part.size() == 2 && part[0] == Char('.') && part[1] == Char('.');
    if (part.empty() || (dot && !keep_current_dir)) {
      // dropped
    } else if (dot) {
      out.components.push_back({ComponentKind::CurrentDir, std::basic_string<Char>(part)});
    } else if (dot_dot) {
      // ".." is kept as a component, never resolved against the one before it.
      out.components.push_back({ComponentKind::ParentDir, std::basic_string<Char>(part)});
    } else {
      out.components.push_back({ComponentKind::Normal, std::basic_string<Char>(part)});
    }
    start = end + 1;
  }
}

}  // namespace

template <class Char>
std::basic_string<Char> BasicParsedPath<Char>::level_text(std::size_t count) const {
  // The separator always follows the prefix, and count is capped at the components present:
  // "C:/a/b" gives "C:\a" for 1 and "C:\" for 0.
  std::basic_string<Char> out = prefix_text;
  out += separator;
  for (std::size_t i = 0; i < count && i < components.size(); ++i) {
    if (i > 0) out += separator;
    out += components[i].text;
  }
  return out;
}

template <class Char>
BasicParsedPath<Char> parse_windows_path(View<Char> text) {
  BasicParsedPath<Char> out;
  out.separator = Char('\\');
  const std::size_t pos = parse_windows_prefix(text, out);
  out.prefix_text.assign(text.substr(0, pos));
  const bool verbatim = out.verbatim();
  out.has_root = pos < text.size() && is_windows_separator(text[pos], verbatim);
  split_components(text.substr(pos), verbatim,
                   [verbatim](Char c) { return is_windows_separator(c, verbatim); }, out);
  // Any prefix but a drive is absolute by itself; a drive needs the root, so "C:\x" is absolute
  // and "C:x" and "\x" are not.
  out.absolute = out.prefix != PathPrefix::None && (out.prefix != PathPrefix::Drive || out.has_root);
  out.local_volume = out.prefix == PathPrefix::Drive || out.prefix == PathPrefix::VerbatimDrive;
  return out;
}

BasicParsedPath<char> parse_posix_path(std::string_view text) {
  BasicParsedPath<char> out;
  out.separator = '/';
  out.has_root = !text.empty() && text[0] == '/';
  split_components(text, false, [](char c) { return c == '/'; }, out);
  out.absolute = out.has_root;
  out.local_volume = out.has_root;
  return out;
}

template struct BasicParsedPath<char>;
template struct BasicParsedPath<char16_t>;
template struct BasicParsedPath<wchar_t>;
template BasicParsedPath<char16_t> parse_windows_path(std::u16string_view);
template BasicParsedPath<wchar_t> parse_windows_path(std::wstring_view);

}  // namespace vemtra::os
