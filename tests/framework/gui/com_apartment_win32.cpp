#include <objbase.h>

#include "com_apartment.hpp"

void enter_multithreaded_apartment() { (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
