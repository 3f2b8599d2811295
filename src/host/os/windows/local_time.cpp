/*
 * Converts with localtime_s, whose Windows form takes the result first.
 */
#include "host/os/local_time.h"

namespace host::os {

std::tm localTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace host::os
