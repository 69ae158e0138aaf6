#include "platform/PacketCapture.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvanel::platform {

namespace {

// What the kernel keeps of each datagram: the IPv4 header, which holds the sender.
constexpr unsigned kKeptBytes = 60;
constexpr size_t kMostTakenPerCall = 4096;

// A classic BPF program over the IPv4 packet (a datagram socket of the packet family sees it
// from its IPv4 header on): UDP to the group and port, first fragments only (they hold the
// UDP header), is kept; anything else is not.
bool AttachFilter(int socket, uint32_t group, uint16_t port) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // the protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),  // the destination address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(group), 0, 6),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // the fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, 4, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // the header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),   // the UDP destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kKeptBytes),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog filter = {sizeof program / sizeof program[0], program};
    return setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

// Takes IPv4 packets that arrive at the device, once the filter is in place.
bool BindToDevice(int socket, const std::string& device) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(if_nametoindex(device.c_str()));
    return link.sll_ifindex != 0 &&
           bind(socket, reinterpret_cast<const sockaddr*>(&link), sizeof link) == 0;
}

}  // namespace

// The socket is made for no protocol, so that it takes nothing before its filter is in place.
PacketCapture::PacketCapture(const std::string& device, uint32_t group, uint16_t port) {
    const int socket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket >= 0 && AttachFilter(socket, group, port) && BindToDevice(socket, device)) {
        handle_ = socket;
        return;
    }
    error_ = errno;
    if (socket >= 0) close(socket);
}

PacketCapture::~PacketCapture() {
    if (handle_ != kNoSocket) close(handle_);
}

std::vector<uint32_t> PacketCapture::TakeSenders() {
    std::vector<uint32_t> senders;
    if (handle_ == kNoSocket) return senders;
    uint8_t packet[kKeptBytes];
    while (senders.size() < kMostTakenPerCall) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(handle_, packet, sizeof packet, 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) break;
        if (length < 20 || from.sll_pkttype == PACKET_OUTGOING) continue;
        uint32_t sender;
        std::memcpy(&sender, packet + 12, sizeof sender);
        senders.push_back(sender);
    }
    return senders;
}

}  // namespace orvanel::platform
