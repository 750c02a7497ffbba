// The content of server-port.txt.
#include "fuzz_input.hpp"
#include "local_startup/port_reservation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vemtra::local_startup::parse_port_file(vemtra::fuzz::as_text(data, size));
  return 0;
}
