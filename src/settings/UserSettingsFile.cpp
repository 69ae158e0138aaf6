/*
 * Keeps the user's settings in the registry export file at its default path.
 */
#include "settings/RegistryFile.h"
#include "settings/UserSettings.h"

namespace orvanel {

std::unique_ptr<SettingsBackend> OpenUserSettings() {
    return std::make_unique<RegistryFile>(RegistryFile::DefaultPath());
}

}  // namespace orvanel
