// The main window's logic fed CAN packets of any shape through its bridge core's link, as
// the transport's receive threads deliver heartbeats and configuration replies, between the
// window thread's events: posted tasks, the reply and ageing timers, a line selected, Query,
// Set Active, Refresh. After the posted tasks have run, the list box shows exactly the
// bridges that heartbeats announced and that have not aged out, in their order, each line
// as it must read; nothing else ever makes a line.
//
// The input is a sequence of steps, each led by a byte whose low three bits name it (see
// the switch below).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/MainWindowControls.h"
#include "FuzzInput.h"
#include "platform/Ipv4.h"
#include "support/FakeBridgeLink.h"
#include "support/FakeWindow.h"
#include "support/MemorySettings.h"
#include "support/RecordingLoader.h"

namespace {

using namespace orvanel;
using fuzz::Check;
using fuzz::Input;

// Bus identifiers of both families with their bus numbers, and some of neither.
constexpr uint64_t kBusIds[] = {0x0056656C6D6F7260, 0x0056656C6D6F7265, 0x0056656CFDD60000,
                                0x0056656CFDD6003F, 0x0056656C12340000, 0x0057656CFDD60000,
                                0x0000000000000000, 0xFF56656CFDD60001};
// MACs as the heartbeat carries them, data bytes 2 to 7; the first two share their last
// three octets as shown, so their order is that of arrival.
constexpr uint64_t kMacs[] = {0x050000CCBBAA, 0x050000CCBBAB, 0x0300003322BB,
                              0x04000011FFFF, 0x000000000000, 0xFFFFFFFFFFFF};
constexpr int32_t kPorts[] = {0, 4876, 4877};
const uint32_t kSenders[] = {*platform::ParseIpv4("198.51.100.2"),
                             *platform::ParseIpv4("198.51.100.10"),
                             *platform::ParseIpv4("203.0.113.9")};

// A bridge as the list must show it: the MAC and identity of its first heartbeat, its age.
struct Listed {
    uint64_t mac;  // data bytes 2 to 7, byte 2 most significant
    int32_t port;
    uint64_t busId;
    int age;
    std::string line;
};

// The octets as shown: the heartbeat carries the MAC last octet first.
std::string ExpectedLine(const Listed& bridge, const BridgeCore& core) {
    char text[40];
    std::snprintf(text, sizeof text, "MAC: %.2X-%.2X-%.2X-%.2X-%.2X-%.2X",
                  unsigned(bridge.mac & 0xFF), unsigned(bridge.mac >> 8 & 0xFF),
                  unsigned(bridge.mac >> 16 & 0xFF), unsigned(bridge.mac >> 24 & 0xFF),
                  unsigned(bridge.mac >> 32 & 0xFF), unsigned(bridge.mac >> 40 & 0xFF));
    const ActiveBridgeSettings active = core.activeBridge();
    const bool isActive = bridge.port == active.port && bridge.busId == active.busId;
    return std::string(text) + (isActive ? ", ACTIVE" : "");
}

// The list's order: the last three octets as shown, the earlier heard first among equals.
uint32_t SortKey(uint64_t mac) {
    return static_cast<uint32_t>((mac >> 24 & 0xFF) << 16 | (mac >> 32 & 0xFF) << 8 |
                                 (mac >> 40 & 0xFF));
}

// What the list must hold, kept beside the window from the same events.
class ExpectedList {
public:
    void Heard(const CanPacket& packet, const BridgeCore& core) {
        const bool heartbeat = packet.bridgeMessage() && packet.identifier() == 0 &&
                               (packet.busId() & 0x00FFFFFF00000000) == 0x0056656C00000000;
        if (!heartbeat) return;
        const uint64_t mac = packet.dataWord() >> 16;
        uint64_t wireMac = 0;  // data byte 2 most significant
        for (int i = 0; i < 6; ++i) wireMac = wireMac << 8 | (mac >> (8 * i) & 0xFF);
        for (Listed& bridge : bridges_)
            if (bridge.mac == wireMac) return void(bridge.age = 0);
        Listed added{wireMac, packet.port(), packet.busId(), 0, {}};
        added.line = ExpectedLine(added, core);
        const auto at = std::upper_bound(
            bridges_.begin(), bridges_.end(), added,
            [](const Listed& a, const Listed& b) { return SortKey(a.mac) < SortKey(b.mac); });
        bridges_.insert(at, added);
    }
    void Age() {
        for (Listed& bridge : bridges_) ++bridge.age;
        std::erase_if(bridges_, [](const Listed& bridge) { return bridge.age >= 5; });
    }
    void Rebuild(const BridgeCore& core) {
        for (Listed& bridge : bridges_) bridge.line = ExpectedLine(bridge, core);
    }
    void Clear() { bridges_.clear(); }

    void CheckShownBy(const test::FakeWindow& window) const {
        Check(window.LineCount(kBridgeList) == static_cast<int>(bridges_.size()));
        for (size_t i = 0; i < bridges_.size(); ++i)
            Check(window.LineText(kBridgeList, static_cast<int>(i)) == bridges_[i].line);
        const int selection = window.Selection(kBridgeList);
        Check(selection >= -1 && selection < static_cast<int>(bridges_.size()));
    }

private:
    std::vector<Listed> bridges_;
};

// A packet of any shape the transport hands on: either family or none, any identifier, a
// reply's command byte or a heartbeat's bit rate and MAC in the data; from the group, over
// the connection open now, or over one closed before it.
CanPacket MakePacket(Input& in, uint64_t openConnection) {
    const uint8_t shape = in.Byte();
    const bool extended = shape & 0x02;
    uint32_t identifier = shape >> 3 & 1;  // 0, a heartbeat's, or 1, a reply's
    if (shape & 0x04)
        identifier = static_cast<uint32_t>(in.Bytes(4)) & (extended ? 0x1FFFFFFF : 0x7FF);
    uint64_t data = in.Bytes(2);  // bit rate, or a reply's command byte and more
    const uint8_t macChoice = in.Byte();
    const uint64_t mac = macChoice < 0x80 ? kMacs[macChoice % std::size(kMacs)] : in.Bytes(6);
    for (int i = 0; i < 6; ++i) data |= (mac >> (8 * (5 - i)) & 0xFF) << (16 + 8 * i);
    CanPacket packet(identifier, extended, shape & 0x10, in.Byte() % 16, data, shape & 0x01,
                     kBusIds[shape >> 5], in.Bytes(8));
    const uint8_t from = in.Byte();
    packet.SetSenderAddress(kSenders[from % std::size(kSenders)]);
    packet.SetPort(kPorts[(from >> 2) % std::size(kPorts)]);
    packet.SetInterfaceAddress(kSenders[(from >> 4) % std::size(kSenders)]);
    const uint64_t connections[] = {0, openConnection, openConnection - 1, openConnection};
    packet.SetConnection(connections[from >> 6]);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    test::MemorySettings settings;
    test::FakeBridges bridges;
    BridgeCore core(settings, bridges.Factory());
    test::RecordingLoader loader;
    test::FakeWindow window;
    MainWindow dialog(settings, core, loader);
    ExpectedList expected;
    dialog.OnInitDialog(window);

    for (int steps = 0; !in.empty() && steps < 1024; ++steps) {
        const uint8_t step = in.Byte();
        switch (step & 7) {
            case 0:
            case 1: {  // a packet from a receive thread
                CanPacket packet = MakePacket(in, bridges.openConnection);
                expected.Heard(packet, core);
                bridges.Deliver(packet);
                break;
            }
            case 2:  // the window thread runs what was posted to it
                window.RunPosted();
                expected.CheckShownBy(window);
                break;
            case 3:
                if (window.timers.count(kAgeingTimer)) {
                    expected.Age();
                    dialog.OnTimer(kAgeingTimer);
                }
                break;
            case 4:
                if (window.timers.count(kReplyTimer)) dialog.OnTimer(kReplyTimer);
                break;
            case 5:  // the user picks a line on the screen, or clicks beside the lines
                window.Select(kBridgeList, in.Byte() % (window.LineCount(kBridgeList) + 1) - 1);
                dialog.OnCommand(kBridgeList);
                break;
            case 6:
                dialog.OnCommand(kQueryButton);
                break;
            case 7:
                if (step & 8) {
                    dialog.OnCommand(kRefreshButton);
                    expected.Clear();
                } else {
                    dialog.OnCommand(kSetActiveButton);
                    expected.Rebuild(core);
                }
                break;
        }
    }
    // Every task posted is run, and what they show is the list.
    for (int rounds = 0; window.RunPosted() > 0; ++rounds) Check(rounds < 8);
    expected.CheckShownBy(window);
    dialog.OnCancel();
    window.RunPosted();
    return 0;
}
