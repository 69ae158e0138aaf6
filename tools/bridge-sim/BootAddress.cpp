#include "BootAddress.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "platform/Ipv4.h"

extern char** environ;

namespace orvanel::bridgesim {

namespace {

// Runs "ip" with the words; true when it succeeded.
bool Ip(std::vector<std::string> words) {
    words.insert(words.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

BootAddress::BootAddress(const std::string& device, const BootOffer& offer)
    : device_(device),
      address_(platform::FormatIpv4(offer.yourAddress) + "/32"),
      route_(platform::FormatIpv4(offer.serverAddress) + "/32") {
    if (!Ip({"addr", "add", address_, "dev", device_}))
        throw std::runtime_error("cannot add " + address_ + " to " + device_);
    if (!Ip({"route", "add", route_, "dev", device_})) {
        Ip({"addr", "del", address_, "dev", device_});
        throw std::runtime_error("cannot add a route to " + route_ + " on " + device_);
    }
}

BootAddress::~BootAddress() {
    Ip({"route", "del", route_, "dev", device_});
    Ip({"addr", "del", address_, "dev", device_});
}

}  // namespace orvanel::bridgesim
