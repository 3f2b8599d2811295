/*
 * Converts with localtime_r, which fills the caller's tm instead of shared storage.
 */
#include "host/os/local_time.h"

namespace host::os {

std::tm localTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace host::os
