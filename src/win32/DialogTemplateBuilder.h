#pragma once

#include <cstdint>
#include <vector>

#include "window/DialogTemplate.h"

namespace orvanel {

// The dialog as an in-memory extended dialog template (DLGTEMPLATEEX and its items), ready for
// CreateDialogIndirectParamW: the template's units are already dialog units. The dialog is
// built hidden, in the shell's dialog font; the first word is DWORD-aligned.
std::vector<uint16_t> InMemoryTemplate(const DialogTemplate& dialog);

}  // namespace orvanel
