#pragma once

#include <functional>
#include <string>
#include <system_error>

#include "settings/RegistryExport.h"
#include "settings/SettingsBackend.h"

namespace orvanel {

// The settings store on a system without a registry: one per-user file in the registry
// export format. Every change re-reads the file and replaces it whole (temporary file,
// flush, rename) under an advisory lock, with mode 0600, so that writers in several
// processes lose nothing and readers never see half a file. A file that cannot be read
// reads as empty and takes no write. A damaged file is kept beside it as "<name>.damaged"
// before it is replaced by one that holds only the keys and values read from it.
class RegistryFile : public SettingsBackend {
public:
    explicit RegistryFile(std::string path);

    // $XDG_CONFIG_HOME/Velmora/Orvanel.reg (or ~/.config/...).
    static std::string DefaultPath();

    int OpenKey(const std::string& path, bool create) override;
    int QueryNumber(const std::string& path, const std::string& name, NumberWidth width,
                    uint64_t& value) override;
    int SetNumber(const std::string& path, const std::string& name, NumberWidth width,
                  uint64_t value) override;
    int ChangeNumbers(const std::string& path, const NumberChange& change) override;
    std::string LastWriteFailure() const override { return lastWriteFailure_; }

private:
    RegistryExport Read() const;
    // Applies the change to the file's current content and writes it back, unless the change
    // says it changed nothing.
    int Change(const std::function<bool(RegistryExport&)>& change);

    // Keeps the words for a change refused: "Cannot write FILE: REASON" and the like.
    int Refuse(const std::string& what, const std::string& file, std::error_code reason);

    std::string path_;
    std::string lastWriteFailure_;
};

}  // namespace orvanel
