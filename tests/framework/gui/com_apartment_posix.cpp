#include "com_apartment.hpp"

void enter_multithreaded_apartment() {}
