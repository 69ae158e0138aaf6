#pragma once

#include <sys/types.h>

#include <string>

#include "Descriptor.h"

namespace orvanel::bridgesim {

// A bridge's boot loader while it runs: this program again, started with --boot-loader
// inside the loader's network namespace and writing its lines to the same standard output.
class BootLoaderProcess {
public:
    // netns: a path that names a network namespace; mac: as the log shows it. Throws
    // std::runtime_error when the namespace cannot be opened or no process can be started.
    BootLoaderProcess(const std::string& netns, const std::string& items, const std::string& mac);
    // Stops the process if it still runs and waits for its end.
    ~BootLoaderProcess();
    BootLoaderProcess(const BootLoaderProcess&) = delete;
    BootLoaderProcess& operator=(const BootLoaderProcess&) = delete;

    // Readable once the process has ended.
    const Descriptor& ended() const { return ended_; }
    // Once ended: whether the boot loader read the whole image and found it matching.
    bool Succeeded();

private:
    pid_t pid_;
    Descriptor ended_;
    bool reaped_ = false;
};

}  // namespace orvanel::bridgesim
