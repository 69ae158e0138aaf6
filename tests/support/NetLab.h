#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::test {

// A network namespace of the test's own. It has no name in the system's list: it lives as
// long as this object (and whatever runs inside it) and goes with the process on any exit,
// a crash included, so nothing is ever left behind on the machine.
class NetNamespace {
public:
    NetNamespace();
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    int descriptor() const { return fd_; }
    // A path that names this namespace to other programs (nsenter, "ip ... netns PATH").
    std::string path() const;
    // Runs "ip ARGS" inside the namespace; throws std::runtime_error when it fails.
    void Ip(const std::string& args) const;
    // Writes a value under /proc/sys/net as seen from inside the namespace.
    void SetSysctl(const std::string& name, const std::string& value) const;

private:
    int fd_ = -1;
};

// Moves the calling thread into a namespace until the guard goes. Sockets and threads made
// meanwhile belong to that namespace for good.
class ScopedNetns {
public:
    explicit ScopedNetns(const NetNamespace& ns);
    ~ScopedNetns();
    ScopedNetns(const ScopedNetns&) = delete;
    ScopedNetns& operator=(const ScopedNetns&) = delete;

private:
    int previous_;
};

// Hosts joined by veth links: a test's private network. Every host has loopback up and
// reverse-path filtering off (a host with two links on one segment must hear both).
class NetLab {
public:
    NetNamespace& AddHost();
    // Joins two hosts with a veth pair, gives each end its address in CIDR form (or none for
    // an empty string) and brings both ends up. Returns the device names (a's, b's). The
    // system may report an end's carrier up to a second later: WaitForCarriers before use.
    std::pair<std::string, std::string> Link(NetNamespace& a, const std::string& cidrA,
                                             NetNamespace& b, const std::string& cidrB);

    // Gives a linked device of the host another name: down, renamed, up again. Its carrier
    // comes back as a new end's does: WaitForCarriers before use.
    void Rename(NetNamespace& host, const std::string& device, const std::string& name);

    // Makes a host a switch: one bridge device, without multicast snooping, over the given
    // devices of that host, so that every frame reaches every port.
    void MakeSwitch(NetNamespace& host, const std::vector<std::string>& ports);

    // Waits until every end linked so far reports its carrier, so that the client counts it
    // as connected and a switch forwards through it. Throws when one does not within 5 s.
    void WaitForCarriers();

private:
    std::vector<std::unique_ptr<NetNamespace>> hosts_;
    std::vector<std::pair<const NetNamespace*, std::string>> newEnds_;
    int links_ = 0;
};

// Moves the calling thread (the test runner's main thread) into an empty namespace for the
// rest of the run, so that no test can reach the machine's own interfaces by mistake.
void EnterEmptyNamespace();

}  // namespace orvanel::test
