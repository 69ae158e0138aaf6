#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/GroupSender.h"
#include "platform/Ipv4.h"
#include "support/SharedSegment.h"
#include "support/SpawnedProcess.h"
#include "WindowHarness.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test;

// Heartbeats from a test socket come from an address where no bridge listens for requests:
// selecting such a bridge shows the transport's connect error.
const QString kRefused = "TCP Connect Error\nError: 111";

// The real main window with a settings file of its own, its transport in the calling
// thread's network. The test initialises and shows it.
struct WindowOnOwnSettings {
    ~WindowOnOwnSettings() {
        if (dialog.isVisible()) logic.OnCancel();
        fs::remove_all(folder);
    }
    QListWidget* list() const { return qobject_cast<QListWidget*>(dialog.control(kBridgeList)); }

    std::string folder = MakeFolder();
    RegistryFile store{folder + "/Orvanel.reg"};
    RecordingLoader loader;
    BridgeCore core{store, MakeCanUdpLink};
    MainWindow logic{store, core, loader};
    QtDialog dialog{MainWindowTemplate(), logic};
};

TEST_F(BridgesOnOneLink, SimulatedBridgesAreListedByTheirLastThreeOctets) {
    SpawnedProcess simulator(bridgesHost, {BRIDGE_SIMULATOR,
        "--bridge", "mac=AA-BB-CC-00-00-05,address=198.51.100.2,period=100",
        "--bridge", "mac=11-22-33-00-00-03,address=198.51.100.3,period=100,bus=0x0056656CFDD60007",
        "--bridge", "mac=FF-FF-FF-00-00-04,address=198.51.100.4,period=100"});
    Open();
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 3; }));
    EXPECT_EQ(Lines(), QStringList({"MAC: 11-22-33-00-00-03", "MAC: FF-FF-FF-00-00-04",
                                    "MAC: AA-BB-CC-00-00-05"}));
    // Heard again and again, they stay listed once each.
    ProcessUntil([] { return false; }, 400ms);
    EXPECT_EQ(list()->count(), 3);
}

TEST_F(BridgesOnOneLink, SelectionShowsTheBridgeAndAgeingRemovesItWithItsFields) {
    GroupSender bridge(bridgesHost, "198.51.100.5");
    MessageBoxes boxes;
    Open();
    const auto heartbeat = Heartbeat({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 250, 0x0056656CFDD60005);
    ASSERT_TRUE(bridge.Send(heartbeat));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 1; }));
    list()->setCurrentRow(0);  // as a click does
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "00-11-22-33-44-55");
    EXPECT_EQ(dialog->Text(kProtocolVersionEdit), "2.00");
    EXPECT_EQ(dialog->Text(kBusNumberEdit), "5");
    EXPECT_EQ(dialog->Text(kBitRateCombo), "250");
    EXPECT_EQ(dialog->Address(kBridgeAddressIp), platform::ParseIpv4("198.51.100.5"));
    EXPECT_EQ(dialog->Address(kLocalInterfaceIp), platform::ParseIpv4("198.51.100.1"));
    EXPECT_TRUE(dialog->IsEnabled(kSetActiveButton));

    // A changed bit rate in later heartbeats changes nothing until Refresh.
    GroupSender other(bridgesHost, "198.51.100.9");
    ASSERT_TRUE(other.Send(Heartbeat({0x00, 0x11, 0x22, 0x33, 0x44, 0x66}, 500, 0x0056656CFDD60005)));
    ASSERT_TRUE(bridge.Send(Heartbeat({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 800, 0x0056656CFDD60005)));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    list()->setCurrentRow(1);
    EXPECT_EQ(dialog->Text(kBitRateCombo), "500");
    list()->setCurrentRow(0);
    EXPECT_EQ(dialog->Text(kBitRateCombo), "250");
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(kRefreshButton)), Qt::LeftButton);
    EXPECT_TRUE(ProcessUntil([&] { return list()->count() == 0; }));
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "");
    ASSERT_TRUE(bridge.Send(Heartbeat({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 800, 0x0056656CFDD60005)));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 1; }));
    list()->setCurrentRow(0);
    // 800 is not in the list: it is added between 500 and 1000 and selected.
    EXPECT_EQ(dialog->Text(kBitRateCombo), "800");
    EXPECT_EQ(dialog->LineText(kBitRateCombo, 5), "800");

    // Silent from now on: gone at the fifth tick of 300 ms, its fields cleared.
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 0; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - silentSince, 1000ms);
    ProcessUntil([] { return false; }, 50ms);
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "");
    EXPECT_FALSE(dialog->IsEnabled(kSetActiveButton));
    EXPECT_EQ(boxes.Texts(), QStringList(boxes.seen.size(), kRefused));
}

// A click on the line of a bridge that has just aged out, while its line is still in the
// widget, selects nothing and shows nothing. The next click, on a bridge now standing where
// the fields' bridge stood, shows that bridge and asks it for its static address.
TEST_F(BridgesOnOneLink, AClickOnABridgeThatLeftShowsNothingAndTheNextClickShowsItsBridge) {
    auto first = StartBridges(bridgesHost, {"mac=00-50-C2-00-00-32,address=198.51.100.2"});
    GroupSender leaving(bridgesHost, "198.51.100.5");  // heard once, then silent
    MessageBoxes boxes;
    Open();
    ASSERT_TRUE(leaving.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x30}, 500, 0x0056656C6D6F7260)));
    SelectAndRead("00-50-C2-00-00-32", 2);
    // The click comes in the tick that ages 30 out, before the widget loses 30's line.
    auto* ageingTimer = dialog->findChild<QTimer*>("timer 2");
    ASSERT_NE(ageingTimer, nullptr);
    bool clicked = false;
    const auto heard = [this](uint64_t mac) {
        const auto bridges = core.bridges();
        return std::any_of(bridges.begin(), bridges.end(), [mac](const BridgeEntry& b) { return b.mac == mac; });
    };
    QObject::connect(ageingTimer, &QTimer::timeout, dialog.get(), [&] {
        if (clicked || heard(0x0000'3000'00C2'5000)) return;
        clicked = true;
        EXPECT_EQ(list()->item(0)->text(), "MAC: 00-50-C2-00-00-30");
        list()->setCurrentRow(0);
    });
    ASSERT_TRUE(ProcessUntil([&] { return clicked && list()->count() == 1; }));
    Settle();
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "");

    auto second = StartBridges(bridgesHost, {"mac=00-50-C2-00-00-31,address=198.51.100.3"});
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    ASSERT_NE(list()->currentRow(), 0);  // so the click below is a change of line
    list()->setCurrentRow(0);
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "00-50-C2-00-00-31");
    EXPECT_TRUE(second->HasLogged("request 00-50-C2-00-00-31 flags 40 length 6 data 17 00 00 00 00 00"));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(BridgesOnOneLink, OnlyHeartbeatsOfTheBridgeFamiliesAreListed) {
    GroupSender bridge(bridgesHost, "198.51.100.6");
    MessageBoxes boxes;
    Open();
    // Not a bridge message, another identifier, another bus family; then an unknown family
    // that still carries 56 65 6C, which is listed.
    ASSERT_TRUE(bridge.Send(Heartbeat({1, 1, 1, 0, 0, 1}, 500, 0x0056656CFDD60001, 0, 0x00)));
    ASSERT_TRUE(bridge.Send(Heartbeat({1, 1, 1, 0, 0, 2}, 500, 0x0056656CFDD60001, 1)));
    ASSERT_TRUE(bridge.Send(Heartbeat({1, 1, 1, 0, 0, 3}, 500, 0x0012345600000000)));
    ASSERT_TRUE(bridge.Send(Heartbeat({1, 1, 1, 0, 0, 4}, 500, 0x0056656C12340000)));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() >= 1; }));
    ProcessUntil([] { return false; }, 100ms);
    EXPECT_EQ(Lines(), QStringList({"MAC: 01-01-01-00-00-04"}));
    list()->setCurrentRow(0);
    EXPECT_EQ(dialog->Text(kProtocolVersionEdit), "Unrecognised Protocol");
}

TEST_F(BridgesOnOneLink, SetAsActiveStoresTheBridgeAndMovesTheMarks) {
    GroupSender first(bridgesHost, "198.51.100.7"), second(bridgesHost, "198.51.100.8");
    MessageBoxes boxes;
    Open();
    const auto heartbeatA = Heartbeat({0xAA, 0, 0, 0, 0, 1}, 500, 0x0056656CFDD60005);
    const auto heartbeatB = Heartbeat({0xBB, 0, 0, 0, 0, 2}, 500, 0x0056656C6D6F7263);
    ASSERT_TRUE(first.Send(heartbeatA) && second.Send(heartbeatB));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    list()->setCurrentRow(0);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(kSetActiveButton)), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return Lines().value(0).endsWith(", ACTIVE"); }));
    EXPECT_EQ(Lines(), QStringList({"MAC: AA-00-00-00-00-01, ACTIVE", "MAC: BB-00-00-00-00-02"}));
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "AA-00-00-00-00-01");
    const std::string text = SettingsText();
    EXPECT_NE(text.find("\"port\"=dword:0000130c"), std::string::npos) << text;
    EXPECT_NE(text.find("\"localAddr\"=dword:016433c6"), std::string::npos) << text;  // 198.51.100.1
    EXPECT_NE(text.find("\"busId\"=hex(b):05,00,d6,fd,6c,65,56,00"), std::string::npos) << text;

    list()->setCurrentRow(1);
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(kSetActiveButton)), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return Lines().value(1).endsWith(", ACTIVE"); }));
    EXPECT_EQ(Lines(), QStringList({"MAC: AA-00-00-00-00-01", "MAC: BB-00-00-00-00-02, ACTIVE"}));

    // A new run marks the active bridge as soon as it is heard.
    logic->OnCancel();
    logic = std::make_unique<MainWindow>(store, core, loader);
    Open();
    ASSERT_TRUE(second.Send(heartbeatB));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 1; }));
    EXPECT_EQ(Lines(), QStringList({"MAC: BB-00-00-00-00-02, ACTIVE"}));
}

TEST_F(BridgesOnOneLink, LoopbackOnlyOnAFirstRunStoresNoBusIdentifier) {
    Open();
    logic->OnCommand(kLoopbackOnlyButton);  // the button stays hidden, as in the template
    const std::string text = SettingsText();
    EXPECT_NE(text.find("\"port\"=dword:0000130c"), std::string::npos) << text;
    EXPECT_NE(text.find("\"localAddr\"=dword:0100007f"), std::string::npos) << text;
    EXPECT_EQ(text.find("busId"), std::string::npos) << text;
    EXPECT_EQ(core.activeBridge().port, 4876);
    EXPECT_EQ(core.activeBridge().busId, 0u);
}

TEST(SharedSegment, ABridgeHeardOnTwoInterfacesIsListedOnce) {
    SharedSegment net;
    ScopedNetns inPc(net.pc);
    WindowOnOwnSettings window;
    MessageBoxes boxes;
    window.dialog.Initialize();
    window.dialog.show();
    QListWidget* list = window.list();

    GroupSender bridge(net.bridges, "198.51.100.2");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(bridge.Send(Heartbeat({2, 2, 2, 0, 0, 9}, 500, 0x0056656CFDD60001)));
    ASSERT_TRUE(ProcessUntil([&] { return list->count() >= 1; }));
    ProcessUntil([] { return false; }, 200ms);
    EXPECT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    const auto local = window.dialog.Address(kLocalInterfaceIp);
    EXPECT_TRUE(local == platform::ParseIpv4("198.51.100.1") || local == platform::ParseIpv4("198.51.100.11"));
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 200 bridges at four heartbeats a second for ORVANEL_STRESS_SECONDS (30): each is listed
// once and in order the whole time, none ages out, memory stays flat, and the window closes
// promptly under that load.
TEST_F(BridgesOnOneLink, TwoHundredBridgesUnderLoad) {
    constexpr int kBridges = 200;
    const char* seconds = std::getenv("ORVANEL_STRESS_SECONDS");
    const auto duration = std::chrono::seconds(seconds ? std::atoi(seconds) : 30);
    std::vector<std::string> command = {BRIDGE_SIMULATOR};
    QStringList expected;
    for (int i = 0; i < kBridges; ++i) {
        const int n = (i * 73) % kBridges;  // started in an order other than the list's
        char mac[32], line[40];
        std::snprintf(mac, sizeof mac, "0A-0B-0C-00-%02X-%02X", n / 16, n % 16);
        std::snprintf(line, sizeof line, "MAC: 0A-0B-0C-00-%02X-%02X", i / 16, i % 16);
        expected << line;
        const std::string address = "198.51.100." + std::to_string(10 + i);
        bridgesHost.Ip("addr add " + address + "/24 dev vb0");
        command.push_back("--bridge");
        command.push_back(std::string("mac=") + mac + ",address=" + address + ",period=250");
    }
    SpawnedProcess simulator(bridgesHost, command);
    Open();
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == kBridges; }, 15s));
    EXPECT_EQ(Lines(), expected);

    const auto start = std::chrono::steady_clock::now();
    size_t settledMemory = 0;
    int samples = 0;
    while (std::chrono::steady_clock::now() - start < duration) {
        ProcessUntil([] { return false; }, 500ms);
        ASSERT_EQ(Lines(), expected) << "after " << samples << " samples";
        if (++samples == 10) settledMemory = ResidentBytes();
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers hold freed memory back on purpose, so only a plain build measures this.
    if (settledMemory > 0) {
        EXPECT_LT(ResidentBytes(), settledMemory + 8 * 1024 * 1024);
    }
#endif
    const auto closeStart = std::chrono::steady_clock::now();
    logic->OnCancel();
    EXPECT_LT(std::chrono::steady_clock::now() - closeStart, 2s);
    EXPECT_FALSE(dialog->isVisible());
}

TEST(NoInterface, TheTransportMessageIsShownOnceAndRefreshTriesAgain) {
    NetLab lab;
    NetNamespace& alone = lab.AddHost();  // loopback only
    ScopedNetns inside(alone);
    WindowOnOwnSettings window;
    QtDialog& dialog = window.dialog;

    MessageBoxes boxes;
    dialog.Initialize();
    dialog.show();
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.Texts(), QStringList({"Failed to find local interfaces"}));
    EXPECT_EQ(window.list()->count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(qobject_cast<QPushButton*>(dialog.control(kRefreshButton)), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return boxes.seen.size() >= 2; }));
    EXPECT_EQ(boxes.seen.size(), 2);
}

}  // namespace
}  // namespace orvanel
