#include "host/os/arguments.h"

namespace host::os {

void useUtf8Arguments(int*, char***) {}  // they are bytes as given, UTF-8 on a UTF-8 system

}  // namespace host::os
