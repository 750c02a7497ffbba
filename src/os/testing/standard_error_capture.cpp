// The portable half: reading what was captured.
#include "os/testing/standard_error_capture.hpp"

#include <fstream>
#include <sstream>

namespace vemtra::os::testing {

std::string StandardErrorCapture::text() const {
  std::ifstream in(file_, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace vemtra::os::testing
