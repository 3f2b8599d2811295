#pragma once
// The local time of a moment, taken safely from any thread.
#include <ctime>

namespace host::os {

std::tm localTime(std::time_t when);

}  // namespace host::os
