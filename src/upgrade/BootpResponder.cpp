/*
 * Answers boot loaders' BOOTP requests and hands out the TFTP sockets their transfers then use.
 * Open pairs a BOOTP and a TFTP socket per interface in ports_; Await registers who is expected,
 * and AnswerRequests matches incoming requests to those entries. The BOOTP sockets are watched
 * only while someone is awaited, a TFTP socket from the first reply that offers it. The two kinds
 * are closed separately, so that a running transfer can outlast the BOOTP side.
 */
#include "upgrade/BootpResponder.h"

#include <algorithm>
#include <utility>

#include "upgrade/BootpPacket.h"
#include "upgrade/LoaderStatus.h"
#include "upgrade/LoaderView.h"
#include "upgrade/ServerSockets.h"
#include "upgrade/SocketWatch.h"

namespace orvanel {

namespace {

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;

}  // namespace

BootpResponder::BootpResponder(ServerSockets& sockets, SocketWatch& watch)
    : sockets_(sockets), watch_(watch) {}

BootpResponder::~BootpResponder() {
    for (const Port& port : ports_) {
        if (port.bootp != kNoSocket) sockets_.Close(port.bootp);
        if (port.tftp != kNoSocket) sockets_.Close(port.tftp);
    }
}

void BootpResponder::Open(std::span<const uint32_t> interfaceAddresses) {
    // Beyond this point no entry has a BOOTP socket; those left hold just a TFTP socket.
    if (CanServe()) return;
    std::string firstProblem;
    std::vector<Port> opened;
    for (const uint32_t address : interfaceAddresses) {
        const int bootp = sockets_.OpenBootpSocket(address);
        // A failure comes back as a negated error number. The first one is kept and becomes
        // problem_ only if no interface can be served.
        if (bootp < 0) {
            if (firstProblem.empty()) firstProblem = PortProblemText(kBootpServerPort, -bootp);
            continue;
        }
        // A further address of a device already heard.
        if (std::ranges::find(opened, bootp, &Port::bootp) != opened.end()) continue;
        const int tftp = TftpSocketAt(address);
        if (tftp < 0) {
            if (firstProblem.empty()) firstProblem = PortProblemText(kTftpServerPort, -tftp);
            // An interface is served with both sockets or not at all.
            sockets_.Close(bootp);
            continue;
        }
        // A reused TFTP socket may already be watched; carrying the flag over keeps AnswerRequests
        // from watching it twice.
        const auto left = std::ranges::find(ports_, tftp, &Port::tftp);
        opened.push_back({address, bootp, tftp, left != ports_.end() && left->tftpWatched});
    }
    // The TFTP sockets left from before that serve no interface now: transfers still use them.
    for (const Port& port : ports_)
        if (std::ranges::find(opened, port.tftp, &Port::tftp) == opened.end())
            opened.push_back(port);
    ports_ = std::move(opened);
    if (interfaceAddresses.empty())
        problem_ = kNoInterfaceText;
    else if (!CanServe())
        problem_ = firstProblem;
    else
        problem_.clear();
    // Await may have been called before there were sockets to watch.
    if (Awaiting())
        for (const Port& port : ports_)
            if (port.bootp != kNoSocket) watch_.Watch(port.bootp);
}

int BootpResponder::TftpSocketAt(uint32_t address) {
    const auto left = std::ranges::find(ports_, address, &Port::address);
    // Reusing the socket avoids opening a second one at an address where a transfer may still hold
    // the first.
    if (left != ports_.end() && left->tftp != kNoSocket) return left->tftp;
    return sockets_.OpenTftpSocket(address);
}

bool BootpResponder::CanServe() const {
    return std::ranges::any_of(ports_, [](const Port& port) { return port.bootp != kNoSocket; });
}

bool BootpResponder::IsBootpSocket(int socket) const {
    return socket != kNoSocket && std::ranges::find(ports_, socket, &Port::bootp) != ports_.end();
}

void BootpResponder::Await(int id, std::optional<uint64_t> hardwareAddress,
                           uint32_t temporaryAddress, LoaderView& view) {
    // Tested before the entry is added, so the sockets are watched once, for the first one
    // awaited.
    if (!Awaiting())
        for (const Port& port : ports_)
            if (port.bootp != kNoSocket) watch_.Watch(port.bootp);
    // The view must stay valid until StopAwaiting. Repeating an ID replaces its entry and forgets
    // the sockets offered.
    awaited_[id] = {hardwareAddress, temporaryAddress, &view, {}};
}

// The BOOTP sockets are no longer read, but stay open: they are closed once no transfer needs
// the boot loaders' server any more.
void BootpResponder::StopAwaiting(int id) {
    if (awaited_.erase(id) == 0 || Awaiting()) return;
    for (const Port& port : ports_)
        if (port.bootp != kNoSocket) watch_.Unwatch(port.bootp);
}

bool BootpResponder::Offered(int id, int tftpSocket) const {
    const auto awaited = awaited_.find(id);
    return awaited != awaited_.end() && awaited->second.offered.contains(tftpSocket);
}

// Takes one datagram per port and returns the IDs answered; an ID can occur twice if its loader is
// heard on two interfaces.
std::vector<int> BootpResponder::AnswerRequests() {
    std::vector<int> answered;
    for (Port& port : ports_) {
        if (port.bootp == kNoSocket) continue;
        const TakenDatagram request = TakeDatagram(sockets_, port.bootp, buffer_);
        if (request.sender != kAnyAddress || !IsBootRequest(request.bytes) ||
            port.tftp == kNoSocket)
            continue;
        // Refers to the same bytes in buffer_, so the reply is written over the request.
        const auto reply = request.bytes.first<kBootpPacketSize>();
        const uint64_t hardwareAddress = HardwareAddressOf(reply);
        const std::optional<int> id = AwaitedFor(hardwareAddress);
        if (!id) {
            PassedOver(hardwareAddress);
            continue;
        }
        Awaited& awaited = awaited_.at(*id);
        // Ties an entry that accepted any loader to this one: a second loader no longer matches it
        // and is passed over.
        awaited.hardwareAddress = hardwareAddress;
        awaited.offered.insert(port.tftp);
        // Watched before the reply leaves, since the loader may start its transfer as soon as it
        // arrives.
        if (!std::exchange(port.tftpWatched, true)) watch_.Watch(port.tftp);
        MakeBootReply(reply, awaited.temporaryAddress, port.address);
        // Broadcast, because the loader has no address of its own yet.
        sockets_.SendTo(port.bootp, reply, kLimitedBroadcast, kBootpClientPort);
        answered.push_back(*id);
    }
    return answered;
}

std::optional<int> BootpResponder::AwaitedFor(uint64_t hardwareAddress) const {
    // An exact match goes first: if one entry names this address and another names none, the open
    // one stays free for a different loader.
    for (const auto& [id, awaited] : awaited_)
        if (awaited.hardwareAddress == hardwareAddress) return id;
    for (const auto& [id, awaited] : awaited_)
        if (!awaited.hardwareAddress) return id;
    return std::nullopt;
}

void BootpResponder::PassedOver(uint64_t hardwareAddress) {
    for (const auto& [id, awaited] : awaited_) awaited.view->PassedOver(hardwareAddress);
}

void BootpResponder::CloseBootpSockets() {
    for (Port& port : ports_) {
        if (port.bootp != kNoSocket) Close(port.bootp);
        port.bootp = kNoSocket;
    }
    std::erase_if(ports_, [](const Port& port) { return port.tftp == kNoSocket; });
}

void BootpResponder::CloseTftpSocketsExcept(const std::set<int>& kept) {
    for (Port& port : ports_) {
        if (port.tftp == kNoSocket || kept.contains(port.tftp)) continue;
        Close(port.tftp);
        // A later socket may get the same number, and Offered would then wrongly accept it for
        // this loader.
        for (auto& [id, awaited] : awaited_) awaited.offered.erase(port.tftp);
        port.tftp = kNoSocket;
        port.tftpWatched = false;
    }
    std::erase_if(
        ports_, [](const Port& port) { return port.bootp == kNoSocket && port.tftp == kNoSocket; });
}

void BootpResponder::Close(int socket) {
    // Unwatched first, while the number still belongs to this socket.
    watch_.Unwatch(socket);
    sockets_.Close(socket);
}

}  // namespace orvanel
