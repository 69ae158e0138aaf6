#pragma once

#include <memory>

#include "settings/SettingsBackend.h"

namespace orvanel {

// The current user's settings where this system keeps them: the registry on Windows, the
// registry export file on other systems (see RegistryFile::DefaultPath).
std::unique_ptr<SettingsBackend> OpenUserSettings();

}  // namespace orvanel
