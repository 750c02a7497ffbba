// The vemtra executable.
#include "main/shell_main.hpp"

int main() {
  vemtra::shell_main();
  return vemtra::EXIT_BUILD_FAILED;
}
