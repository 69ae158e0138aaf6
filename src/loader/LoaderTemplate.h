#pragma once

#include "window/DialogTemplate.h"

namespace orvanel {

// Dialog 133: the firmware loader window.
const DialogTemplate& LoaderTemplate();

}  // namespace orvanel
