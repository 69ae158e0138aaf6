#include "platform/PortOwners.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace orvanel::platform {

namespace {

// The inodes of the sockets bound to the port in a table of /proc/net, whose lines read
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the local
// address in hexadecimal as ADDRESS:PORT.
void AddSocketsOnPort(const std::string& table, uint16_t port, std::set<std::string>& inodes) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the column titles
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
              user >> timeout >> inode))
            continue;
        const size_t colon = local.rfind(':');
        unsigned localPort = 0;
        if (colon == std::string::npos ||
            std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16)
                    .ec != std::errc())
            continue;
        if (localPort == port) inodes.insert("socket:[" + inode + "]");
    }
}

// Whether any open file of the process is one of the sockets; false when its files cannot be
// read.
bool HoldsOneOf(const std::filesystem::path& process, const std::set<std::string>& sockets) {
    std::error_code error;
    for (std::filesystem::directory_iterator file(process / "fd", error), end;
         !error && file != end; file.increment(error)) {
        char target[64];
        const ssize_t length = readlink(file->path().c_str(), target, sizeof target);
        if (length > 0 && sockets.contains(std::string(target, static_cast<size_t>(length))))
            return true;
    }
    return false;
}

}  // namespace

std::vector<SocketOwner> UdpPortOwners(uint16_t port) {
    std::set<std::string> sockets;
    AddSocketsOnPort("/proc/net/udp", port, sockets);
    AddSocketsOnPort("/proc/net/udp6", port, sockets);
    std::vector<SocketOwner> owners;
    if (sockets.empty()) return owners;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (!HoldsOneOf(entry->path(), sockets)) continue;
        std::string program;
        std::getline(std::ifstream(entry->path() / "comm"), program);
        owners.push_back({std::atoi(name.c_str()), program});
    }
    return owners;
}

}  // namespace orvanel::platform
