/*
 * Opens and closes the client's sockets with their receive threads, and answers lookups of
 * interfaces and peers. Open handles one interface at a time: it binds a socket, gives it to a
 * SocketReader and waits for ReceiveDatagrams to signal from the new thread. Closing takes the
 * readers out of the table under tableLock_ but stops them with it free, since those threads need
 * it to record senders. A reader that does not end in time moves to lingering_, to be joined by a
 * later Open or ConnectTcp, or by the destructor.
 */
#include "transport/CanUdpClient.h"

#include <chrono>
#include <ctime>
#include <random>
#include <stdexcept>
#include <system_error>

#include "transport/ClientId.h"
#include "transport/GroupSocket.h"
#include "platform/HostAddress.h"
#include "transport/IOException.h"
#include "transport/LocalInterfaces.h"
#include "platform/InterfaceTable.h"
#include "platform/Ipv4.h"

namespace orvanel {

namespace {

constexpr auto kThreadStartTimeout = std::chrono::milliseconds(500);
constexpr auto kThreadEndTimeout = std::chrono::milliseconds(50);

uint32_t ParseGroupAddress(const std::string& text) {
    const auto address = platform::ParseIpv4(text);
    if (!address) throw std::invalid_argument("not a dotted IPv4 address: " + text);
    return *address;
}

// Drawn once per client, so the identifier stays the same through every Close and Open.
uint64_t NewClientId() {
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::time(nullptr)));
    return MakeClientId(platform::LastHostAddress(), random);
}

}  // namespace

// filter_ copies clientId_, so clientId_ must stay declared before it in the class. No socket is
// opened here.
CanUdpClient::CanUdpClient(const std::string& groupAddressText, int port, uint64_t busId,
                           int32_t multicastTtl, uint32_t multicastInterface, uint64_t busIdMask)
    : groupAddress_(ParseGroupAddress(groupAddressText)),
      groupPort_(static_cast<uint16_t>(port)),
      busId_(busId),
      multicastTtl_(multicastTtl),
      clientId_(NewClientId()),
      multicastInterface_(multicastInterface),
      filter_{busId, busIdMask, clientId_} {}

CanUdpClient::~CanUdpClient() {
    Close();
    // Destroyed after the lock is released: joining under tableLock_ would deadlock with a thread
    // waiting to record a sender.
    std::vector<std::unique_ptr<SocketReader>> readers;
    {
        std::lock_guard table(tableLock_);
        readers.swap(lingering_);
    }
}

void CanUdpClient::FindLocalInterfaces() {
    for (const auto& row : platform::ReadInterfaceTable()) {
        if (LeftOutBecause(row)) continue;
        std::lock_guard table(tableLock_);
        interfaces_[row.address] = InterfaceEntry{row.mask, row.device, nullptr, 0};
    }
}

void CanUdpClient::Open() {
    std::unique_lock udp(udpLock_);
    JoinFinishedLingering();
    // A table already filled is kept, so a new interface is noticed only after CloseUdp has
    // emptied it.
    if (interfaces_.empty()) FindLocalInterfaces();
    if (interfaces_.empty()) throw IOException("Failed to find local interfaces");

    for (auto& [address, entry] : interfaces_) {
        if (entry.reader) continue;
        // Each socket hears the group on its own interface only, joins the group there and
        // sends from that interface.
        auto opened = OpenGroupSocket(groupAddress_, groupPort_, address, entry.device);
        if (!opened) {
            // Released first because Close goes on to take tcpLock_, which is not to be taken
            // while udpLock_ is held. Close also clears the map being looped over, so nothing but
            // the throw may follow.
            udp.unlock();
            Close();
            throw IOException("Failed to bind port");
        }
        platform::Socket& socket = opened->socket;
        const int joinError = opened->joinError;
        socket.SetMulticastTtl(multicastTtl_);
        socket.SetMulticastInterface(multicastInterface_ != 0 ? multicastInterface_ : address);
        // ReceiveDatagrams reads until nothing is waiting; a blocking socket would hold it there,
        // away from its stop check.
        socket.SetNonBlocking();

        std::unique_ptr<SocketReader> reader;
        // A thread that cannot be created leaves reader null, and so shares the failure path of
        // one that does not start in time.
        try {
            reader = std::make_unique<SocketReader>(
                std::move(socket),
                [this, address = address](SocketReader& r) { ReceiveDatagrams(address, r); });
        } catch (const std::system_error&) {
        }
        if (!reader || !threadStarted_.WaitFor(kThreadStartTimeout)) {
            reader.reset();
            udp.unlock();
            Close();
            throw IOException("Thread failed to claim memory");
        }
        // The event is shared by all interfaces; left set, it would end the next wait before that
        // thread had started.
        threadStarted_.Reset();
        std::lock_guard table(tableLock_);
        entry.reader = std::move(reader);
        entry.joinError = joinError;
    }
}

std::vector<ListeningInterface> CanUdpClient::ListeningInterfaces() const {
    std::vector<ListeningInterface> listening;
    std::lock_guard table(tableLock_);
    for (const auto& [address, entry] : interfaces_)
        if (entry.reader)
            listening.push_back({address, entry.subnetMask, entry.device, entry.joinError});
    return listening;
}

void CanUdpClient::Close() {
    CloseUdp();
    CloseTcp();
}

void CanUdpClient::CloseUdp() {
    std::lock_guard udp(udpLock_);
    std::vector<std::unique_ptr<SocketReader>> readers;
    {
        std::lock_guard table(tableLock_);
        for (auto& [address, entry] : interfaces_)
            if (entry.reader) readers.push_back(std::move(entry.reader));
        // Only the interfaces go; peers_ keeps what was heard.
        interfaces_.clear();
    }
    StopReaders(std::move(readers));
}

// Wakes every reader at once, then gives them together a short time to end. A reader whose
// thread is held up in the listener is kept until it ends, so its socket stays valid.
void CanUdpClient::StopReaders(std::vector<std::unique_ptr<SocketReader>> readers) {
    for (auto& reader : readers) reader->Stop();
    // One deadline for all: three stuck readers cost 50 ms together, not 150.
    const auto deadline = std::chrono::steady_clock::now() + kThreadEndTimeout;
    for (auto& reader : readers) {
        // A listener may close the client from a receive thread, which cannot wait for its own
        // end.
        if (reader->IsReaderThread() || !reader->WaitFinishedUntil(deadline)) {
            std::lock_guard table(tableLock_);
            lingering_.push_back(std::move(reader));
        }
    }
}

void CanUdpClient::JoinFinishedLingering() {
    // Filled under the lock but destroyed after it, so the joins happen with tableLock_ free.
    std::vector<std::unique_ptr<SocketReader>> finished;
    {
        std::lock_guard table(tableLock_);
        std::erase_if(lingering_, [&finished](std::unique_ptr<SocketReader>& reader) {
            if (!reader->finished()) return false;
            finished.push_back(std::move(reader));
            return true;
        });
    }
}

void CanUdpClient::SetListener(PacketReceivedListener* newListener) {
    // Waits for a call in progress on another thread, so after this returns the old listener gets
    // no more calls from there.
    std::lock_guard guard(listenerLock_);
    listener_ = newListener;
}

size_t CanUdpClient::GetInterfaceAddresses(std::span<uint32_t> addresses) const {
    std::lock_guard table(tableLock_);
    size_t written = 0;
    for (const auto& [address, entry] : interfaces_) {
        // Checked before writing, so an empty span gives 0 and a short one gets the first
        // addresses.
        if (written == addresses.size()) break;
        addresses[written++] = address;
    }
    return written;
}

bool CanUdpClient::IsOnLocalSubnet(uint32_t address) const {
    std::lock_guard table(tableLock_);
    // With a mask of 24 bits, two addresses match when their first three octets agree.
    for (const auto& [local, entry] : interfaces_)
        if ((address & entry.subnetMask) == (local & entry.subnetMask)) return true;
    return false;
}

std::optional<PeerEntry> CanUdpClient::FindPeer(uint32_t address) const {
    std::lock_guard table(tableLock_);
    const auto found = peers_.find(address);
    if (found == peers_.end()) return std::nullopt;
    // Returned as a copy, because receive threads overwrite the entry once the lock is free.
    return found->second;
}

}  // namespace orvanel
