#pragma once

#include "window/DialogTemplate.h"

namespace orvanel {

// Dialog 102, the main window.
const DialogTemplate& MainWindowTemplate();
// Dialog 100, the About box.
const DialogTemplate& AboutBoxTemplate();

}  // namespace orvanel
