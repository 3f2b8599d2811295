#include "host/os/display.h"

namespace host::os {

// Every interactive session has a desktop; SDL's video start tells the rest.
bool displayNamed() { return true; }

}  // namespace host::os
