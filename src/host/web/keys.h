#pragma once
// The page's key events as BIOS key presses.
#include "host/machine.h"
#include "host/web/page.h"

namespace host::web {

// Scan 0: a key the PC keyboard does not have.
KeyPress pageKeyPress(const PageKey& key);

}  // namespace host::web
