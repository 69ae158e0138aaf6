#pragma once

#include <signal.h>

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bridges/ConfigCommand.h"
#include "support/SpawnedProcess.h"

namespace orvanel::test {

// The settings stores that simulated bridges have been sent so far, counted in their log: each
// bridge logs every request it receives ("request MAC flags 40 length 3 data 85 01 F4"), and a
// store's first data byte is its command code with the store bit 0x80. The simulator is asked
// to log what it has sent, one line per bridge (bridges: how many it plays), so that every line
// logged before is read.
inline size_t LoggedStores(SpawnedProcess& simulator, size_t bridges) {
    simulator.Signal(SIGUSR1);
    for (size_t i = 0; i < bridges; ++i)
        if (simulator.WaitForLine("sent ").empty())
            throw std::runtime_error("the simulator did not log what it sent");
    size_t stores = 0;
    for (const std::string& line : simulator.lines()) {
        std::istringstream words(line);
        std::string request, mac, flags, flagValue, length, lengthValue, data;
        unsigned first = 0;
        words >> request >> mac >> flags >> flagValue >> length >> lengthValue >> data >>
            std::hex >> first;
        const auto code = static_cast<uint8_t>(first & 0x3F);
        if (request == "request" && data == "data" && (first & 0x80) &&
            (code == BitRate || code == BusId || code == StaticIp))
            ++stores;
    }
    return stores;
}

}  // namespace orvanel::test
