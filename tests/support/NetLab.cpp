/*
 * Builds small test networks out of network namespaces joined by veth pairs, using the ip tool for
 * the setup. A host is a descriptor that keeps its namespace alive; ScopedNetns moves the calling
 * thread into it for a while, and nsenter runs ip commands there. Link and Rename note the device
 * ends they bring up, and WaitForCarriers then waits for those, so call it before sending traffic.
 * Failures are thrown as runtime errors.
 */
#include "NetLab.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvanel::test {

namespace {

int OpenOwnNamespace() {
    // Namespaces belong to threads, so the path must go through thread-self; self would give the
    // main thread's.
    return open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        Fail("cannot start " + command[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) Fail("waitpid");
    // A command killed by a signal counts as failed, just like a nonzero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& word : command) line += word + " ";
        throw std::runtime_error("command failed: " + line);
    }
}

bool DeviceRunning(const NetNamespace& ns, const std::string& device) {
    ScopedNetns inside(ns);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated.
    device.copy(request.ifr_name, IFNAMSIZ - 1);
    const bool running = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                         (request.ifr_flags & IFF_RUNNING) != 0;
    if (fd >= 0) close(fd);
    return running;
}

}  // namespace

NetNamespace::NetNamespace() {
    // unshare moves only the calling thread, so a short-lived thread makes the namespace
    // and hands back a descriptor that keeps it alive.
    int error = 0;
    std::thread maker([this, &error] {
        if (unshare(CLONE_NEWNET) != 0 || (fd_ = OpenOwnNamespace()) < 0) error = errno;
    });
    maker.join();
    // errno is per thread, so the maker's value is carried over here for Fail to report.
    if (error != 0) {
        errno = error;
        Fail("cannot create a network namespace (the network tests need root)");
    }
}

NetNamespace::~NetNamespace() { close(fd_); }

std::string NetNamespace::path() const {
    // Names this process by number, because the path is opened by child processes, where
    // /proc/self would mean the child.
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

void NetNamespace::Ip(const std::string& args) const {
    std::vector<std::string> command = {"nsenter", "--net=" + path(), "ip"};
    std::istringstream words(args);
    for (std::string word; words >> word;) command.push_back(word);
    Run(command);
}

void NetNamespace::SetSysctl(const std::string& name, const std::string& value) const {
    // Entries under /proc/sys/net show the namespace of the thread that opens them, so the switch
    // must come before the open.
    ScopedNetns inside(*this);
    std::ofstream file("/proc/sys/net/" + name);
    file << value;
    // The stream buffers the value; flushing makes the kernel's refusal show up here.
    if (!file.flush()) throw std::runtime_error("cannot set " + name);
}

ScopedNetns::ScopedNetns(const NetNamespace& ns) : previous_(OpenOwnNamespace()) {
    if (previous_ < 0 || setns(ns.descriptor(), CLONE_NEWNET) != 0) Fail("setns");
}

ScopedNetns::~ScopedNetns() {
    // Restores the namespace the thread was in before, so scopes can be nested.
    setns(previous_, CLONE_NEWNET);
    close(previous_);
}

NetNamespace& NetLab::AddHost() {
    auto& host = *hosts_.emplace_back(std::make_unique<NetNamespace>());
    host.Ip("link set lo up");
    // The kernel applies the larger of the all and per-device values, so both are cleared: all for
    // the host, default for devices added later.
    host.SetSysctl("ipv4/conf/all/rp_filter", "0");
    host.SetSysctl("ipv4/conf/default/rp_filter", "0");
    return host;
}

std::pair<std::string, std::string> NetLab::Link(NetNamespace& a, const std::string& cidrA,
                                                 NetNamespace& b, const std::string& cidrB) {
    // The number is counted across the whole lab, so names do not clash even on one host: the
    // first link is va0 and vb0, the next va1 and vb1.
    const std::string n = std::to_string(links_++);
    const std::string nameA = "va" + n, nameB = "vb" + n;
    a.Ip("link add " + nameA + " type veth peer name " + nameB + " netns " + b.path());
    if (!cidrA.empty()) a.Ip("addr add " + cidrA + " dev " + nameA);
    if (!cidrB.empty()) b.Ip("addr add " + cidrB + " dev " + nameB);
    a.Ip("link set " + nameA + " up");
    b.Ip("link set " + nameB + " up");
    newEnds_.emplace_back(&a, nameA);
    newEnds_.emplace_back(&b, nameB);
    return {nameA, nameB};
}

void NetLab::Rename(NetNamespace& host, const std::string& device, const std::string& name) {
    // The device is taken down for the renaming, so its carrier has to come up anew and the new
    // name is added to the ends to wait for.
    host.Ip("link set " + device + " down");
    host.Ip("link set " + device + " name " + name);
    host.Ip("link set " + name + " up");
    newEnds_.emplace_back(&host, name);
}

void NetLab::WaitForCarriers() {
    using namespace std::chrono_literals;
    // The five seconds are shared by all the ends, not granted to each.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (const auto& [host, device] : newEnds_) {
        while (!DeviceRunning(*host, device)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error(device + " did not come up");
            std::this_thread::sleep_for(1ms);
        }
    }
    // A later call then waits only for ends added since this one.
    newEnds_.clear();
}

void NetLab::MakeSwitch(NetNamespace& host, const std::vector<std::string>& ports) {
    // With snooping off the bridge floods multicast to every port, so group traffic does not
    // depend on membership reports.
    host.Ip("link add sw0 type bridge mcast_snooping 0");
    for (const auto& port : ports) host.Ip("link set " + port + " master sw0");
    host.Ip("link set sw0 up");
}

void EnterEmptyNamespace() {
    // Moves only the calling thread; threads and processes it starts later inherit the new
    // namespace, so call this before starting any.
    if (unshare(CLONE_NEWNET) != 0) Fail("cannot leave the machine's network (the network tests need root)");
}

}  // namespace orvanel::test
