// Settings files as a user or other software may leave them: reading never fails hard, and
// what was read survives a write and a second read, also where a file that is not an export
// starts over with only its keys and values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/RegistryExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvanel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegistryExport document = RegistryExport::Parse(text);
    const char* key = "HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel";
    const auto port = document.ValueData(key, "port");
    if (port) ReadDword(*port);
    if (const auto busId = document.ValueData(key, "busId")) ReadQword(*busId);

    if (document.damaged()) document.KeepOnlyKeysAndValues();
    document.SetValue(key, "busNum", QwordData(0x0056656CFDD60005));
    const RegistryExport again = RegistryExport::Parse(document.Render());
    if (again.damaged() || again.ValueData(key, "busNum") != QwordData(0x0056656CFDD60005))
        __builtin_trap();
    if (port && again.ValueData(key, "port") != port) __builtin_trap();
    return 0;
}
