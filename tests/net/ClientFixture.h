#pragma once

// What the transport client's network tests share: the client as the program configures it,
// datagrams as bridges send them, and a PC with two links to two hosts of bridges.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "transport/CanUdpClient.h"
#include "transport/codec/DatagramCodec.h"
#include "platform/Ipv4.h"
#include "support/NetLab.h"
#include "support/RecordingListener.h"

namespace orvanel::test {

constexpr uint64_t kOwnBusId = 0x0056656C6D6F7260;
constexpr uint64_t kMask = 0x00FFFFFF00000000;
constexpr uint64_t kProtocol2Bus = 0x0056656CFDD60000;
constexpr uint64_t kForeignBus = 0x0012345600000000;
constexpr uint64_t kBridgeClientId = 0x0000AABBCCDDEEFF;

inline uint32_t Ip(const char* text) { return *platform::ParseIpv4(text); }

inline std::unique_ptr<CanUdpClient> MakeClient() {
    return std::make_unique<CanUdpClient>("239.255.60.60", 4876, kOwnBusId, 1, 0, kMask);
}

// A datagram of `count` bridge-message frames with identifiers 0, 1, 2, ...
inline std::vector<uint8_t> Datagram(uint64_t busId, uint64_t clientId, size_t count) {
    std::vector<CanFrame> frames;
    for (uint32_t i = 0; i < count; ++i) frames.emplace_back(i, false, 8, 0x1111111111111111ull * i);
    auto bytes = EncodeFrames(frames, busId, clientId, true, FrameKind::Bus);
    for (size_t i = 0; i < count; ++i) bytes[kHeaderSize + kFrameSize * i + 4] |= kFlagBridgeMessage;
    return bytes;
}

inline size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

inline std::vector<uint32_t> InterfaceAddresses(const CanUdpClient& client) {
    std::vector<uint32_t> addresses(256, 0);
    addresses.resize(client.GetInterfaceAddresses(addresses));
    return addresses;
}

// A PC with two links, each to a host of bridges:
//   pc 198.51.100.1/24 -- b1 198.51.100.2/24
//   pc 203.0.113.1/25  -- b2 203.0.113.2/25 (and 203.0.113.3)
class TwoLinks : public testing::Test {
protected:
    TwoLinks() {
        linkA = lab.Link(pc, "198.51.100.1/24", b1, "198.51.100.2/24");
        linkB = lab.Link(pc, "203.0.113.1/25", b2, "203.0.113.2/25");
        b2.Ip("addr add 203.0.113.3/25 dev " + linkB.second);
        lab.WaitForCarriers();
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& b1 = lab.AddHost();
    NetNamespace& b2 = lab.AddHost();
    std::pair<std::string, std::string> linkA, linkB;
    RecordingListener listener;
};

}  // namespace orvanel::test
