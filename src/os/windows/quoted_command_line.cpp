// Windows: command lines for CreateProcessW.
#include "os/windows/quoted_command_line.hpp"

#include "os/windows/wide.hpp"

namespace vemtra::os {
namespace {

// One argument in the form the C runtime's command-line parser reads back.
void append_quoted_argument(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

IoResult<std::wstring> quoted_command_line(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
  const std::wstring& name = program.native();
  // The program name is read up to the next quote, without escapes.
  if (name.find(L'"') != std::wstring::npos) {
    return io_error(IoErrorKind::Other, "The program path contains a quotation mark");
  }
  std::wstring line = L"\"" + name + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    append_quoted_argument(line, widen(argument));
  }
  return line;
}

}  // namespace vemtra::os
