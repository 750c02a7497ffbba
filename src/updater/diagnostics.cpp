/*
 * Builds the prefix, the text and the newline in one buffer, writes it with one call and flushes
 * at once.
 */
#include "updater/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace vemtra::updater {

void write_updater_line(std::string_view text) {
  std::string line = "[updater] ";
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vemtra::updater
