#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "support/FrameData.h"
#include "support/GroupSender.h"
#include "platform/Ipv4.h"
#include "support/SpawnedProcess.h"
#include "WindowHarness.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr const char* kGiveUp = "Failed to read bridge settings or out of date firmware";

// The real main window and simulated bridges on the bridges' host. The simulator logs every
// request a bridge receives, so the bytes on the wire are checked from the bridge's side.
class BridgeSettings : public BridgesOnOneLink {
protected:
    void Start(const std::vector<std::string>& bridges) {
        simulator = StartBridges(bridgesHost, bridges);
        Open();
    }
    bool ReplyTimerRunning() const {
        auto* timer = dialog->findChild<QTimer*>("timer 1");
        return timer && timer->isActive();
    }
    // The requests that the bridge with this MAC has logged so far.
    std::vector<std::string> RequestsTo(const std::string& mac) const {
        std::vector<std::string> requests;
        for (const auto& line : simulator->lines())
            if (line.starts_with("request " + mac)) requests.push_back(line.substr(line.find(" data ") + 6));
        return requests;
    }
    // Whether the bridge has got this request, or gets it within a bound.
    bool Sent(const std::string& mac, const std::string& data) { return Sent(*simulator, mac, data); }
    static bool Sent(SpawnedProcess& bridges, const std::string& mac, const std::string& data) {
        return bridges.HasLogged("request " + mac + " flags 40 length " + std::to_string((data.size() + 1) / 3) +
                                 " data " + data);
    }
    // A restart of discovery empties the shown fields at once.
    bool Restarted() const { return dialog->Text(kBridgeMacEdit).empty(); }

    std::unique_ptr<SpawnedProcess> simulator;
    MessageBoxes boxes;
};

TEST_F(BridgeSettings, SelectionShowsTheBridgeAndItsStaticAddressAndQueryItsVersion) {
    Start({"mac=00-50-C2-00-00-07,address=198.51.100.2,bitrate=250,bus=0x0056656CFDD60005,"
           "version=103,build=815,static=192.168.0.100,switch=1"});
    Select("00-50-C2-00-00-07");
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "00-50-C2-00-00-07");
    EXPECT_EQ(dialog->Address(kBridgeAddressIp), platform::ParseIpv4("198.51.100.2"));
    EXPECT_EQ(dialog->Address(kLocalInterfaceIp), platform::ParseIpv4("198.51.100.1"));
    EXPECT_EQ(dialog->Text(kProtocolVersionEdit), "2.00");
    EXPECT_EQ(dialog->Text(kBusNumberEdit), "5");
    EXPECT_EQ(dialog->Text(kBitRateCombo), "250");
    // The static-IP pair waits for the bridge's reply.
    EXPECT_FALSE(dialog->IsEnabled(kStaticIpCheck));
    EXPECT_FALSE(dialog->IsEnabled(kStoreStaticIpButton));
    ASSERT_TRUE(ProcessUntil([&] { return dialog->IsEnabled(kStaticIpCheck); }));
    EXPECT_TRUE(dialog->IsEnabled(kStoreStaticIpButton));
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("192.168.0.100"));
    EXPECT_TRUE(dialog->IsChecked(kStaticIpCheck));
    EXPECT_TRUE(dialog->IsEnabled(kStaticIpAddress));
    EXPECT_FALSE(simulator->WaitForLine("connect 00-50-C2-00-00-07 from 198.51.100.1 tag 00000001:00000001").empty());
    EXPECT_TRUE(Sent("00-50-C2-00-00-07", "17 00 00 00 00 00"));
    EXPECT_FALSE(simulator->WaitForLine("closed 00-50-C2-00-00-07").empty());  // reply taken

    Click(kQueryButton);
    EXPECT_FALSE(dialog->IsEnabled(kQueryButton));
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Text(kFirmwareVersionEdit) == "1.03 (815)"; }));
    EXPECT_TRUE(dialog->IsEnabled(kQueryButton));
    EXPECT_TRUE(Sent("00-50-C2-00-00-07", "16 00 00 00 00 00 00 00"));
    ASSERT_TRUE(ProcessUntil([&] { return !ReplyTimerRunning(); }));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

TEST_F(BridgeSettings, ABridgeThatDoesNotAnswerIsAskedOnceMoreThenTheWindowGivesUp) {
    Start({"mac=00-50-C2-00-00-08,address=198.51.100.2,silent"});
    Select("00-50-C2-00-00-08");
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].title, "VELMORA Orvanel");
    EXPECT_EQ(boxes.seen[0].text, kGiveUp);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    // The connection ends at the give-up; everything sent on it is logged before that.
    ASSERT_FALSE(simulator->WaitForLine("closed 00-50-C2-00-00-08").empty());
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-08"),
              std::vector<std::string>(2, "17 00 00 00 00 00"));
    EXPECT_FALSE(dialog->IsEnabled(kStaticIpCheck));
    EXPECT_FALSE(ReplyTimerRunning());
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "00-50-C2-00-00-08");  // the heartbeat's values stay

    // The version query gives up the same way and frees its button again.
    Click(kQueryButton);
    ASSERT_TRUE(ProcessUntil([&] { return boxes.seen.size() == 2; }));
    EXPECT_EQ(boxes.seen[1].text, kGiveUp);
    EXPECT_TRUE(dialog->IsEnabled(kQueryButton));
    ASSERT_FALSE(simulator->WaitForLine("closed 00-50-C2-00-00-08").empty());
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-08").size(), 4u);
}

TEST_F(BridgeSettings, AReplyToTheRepeatIsTakenWithoutAWarning) {
    Start({"mac=00-50-C2-00-00-09,address=198.51.100.2,answer=second,static=10.1.2.3,switch=2"});
    Select("00-50-C2-00-00-09");
    ASSERT_TRUE(ProcessUntil([&] { return dialog->IsEnabled(kStaticIpCheck); }));
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.1.2.3"));
    EXPECT_TRUE(dialog->IsChecked(kStaticIpCheck));
    // The tick after the reply only stops the timer.
    ASSERT_TRUE(ProcessUntil([&] { return !ReplyTimerRunning(); }));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
    ASSERT_TRUE(simulator->HasLogged("closed 00-50-C2-00-00-09"));
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-09").size(), 2u);
}

TEST_F(BridgeSettings, AReplyAfterTheGiveUpIsIgnored) {
    Start({"mac=00-50-C2-00-00-0A,address=198.51.100.2,silent"});
    Select("00-50-C2-00-00-0A");
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    // A bridge may answer on the group too. The heartbeat of a new bridge from the same
    // sender comes after the reply on the same path, so once it is listed the reply has been
    // handled.
    GroupSender late(bridgesHost, "198.51.100.3");
    ASSERT_TRUE(late.Send(BridgeMessage(1, DataWord({0x57, 10, 0, 0, 9, 1}), 0x0056656C6D6F7260)));
    ASSERT_TRUE(late.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x0B}, 500, 0x0056656C6D6F7260)));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    ASSERT_TRUE(ProcessUntil([&] { return !ReplyTimerRunning(); }));
    EXPECT_FALSE(dialog->IsEnabled(kStaticIpCheck));
    EXPECT_EQ(dialog->Address(kStaticIpAddress), std::nullopt);
    EXPECT_EQ(boxes.seen.size(), 1);
}

// Each store: its request's bytes as the bridge got them, the list emptied at once, and the
// bridge's next heartbeats or replies showing the new value.
TEST_F(BridgeSettings, EveryStoreSendsItsRequestAndRestartsDiscovery) {
    const std::string mac = "00-50-C2-00-00-0C";
    const QString shown = QString::fromStdString(mac);
    Start({"mac=" + mac + ",address=198.51.100.2,bitrate=250,bus=0x0056656CFDD60009"});
    SelectAndRead(shown);
    EXPECT_FALSE(dialog->IsChecked(kStaticIpCheck));

    dialog->SetText(kBitRateCombo, "500");
    Click(kStoreBitRateButton);
    EXPECT_TRUE(Restarted());
    EXPECT_TRUE(Sent(mac, "85 01 F4"));
    SelectAndRead(shown);
    EXPECT_EQ(dialog->Text(kBitRateCombo), "500");

    // An address off this PC's subnets asks first.
    Click(kStaticIpCheck);
    EXPECT_TRUE(dialog->IsEnabled(kStaticIpAddress));
    dialog->SetAddress(kStaticIpAddress, platform::ParseIpv4("192.168.0.100"));
    boxes.answers.push_back(QMessageBox::Yes);
    Click(kStoreStaticIpButton);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "Chosen static IP address will not be reachable on this PC.\nDo you wish to proceed?");
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(Sent(mac, "97 C0 A8 00 64"));
    SelectAndRead(shown);
    EXPECT_TRUE(dialog->IsChecked(kStaticIpCheck));
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("192.168.0.100"));

    // Switched off: 0.0.0.0, with no question.
    Click(kStaticIpCheck);
    EXPECT_FALSE(dialog->IsEnabled(kStaticIpAddress));
    Click(kStoreStaticIpButton);
    EXPECT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(Sent(mac, "97 00 00 00 00"));
    SelectAndRead(shown);
    EXPECT_FALSE(dialog->IsChecked(kStaticIpCheck));

    // The active bridge's new bus number goes to "busNum"; the active identity stays.
    Click(kSetActiveButton);
    const std::string active = SettingsText();
    ASSERT_NE(active.find("\"busId\"=hex(b):09,00,d6,fd,6c,65,56,00"), std::string::npos) << active;
    dialog->SetText(kBusNumberEdit, "5");
    Click(kStoreBusNumberButton);
    EXPECT_TRUE(Sent(mac, "8E 56 65 6C FD D6 00 05"));
    const std::string stored = SettingsText();
    EXPECT_NE(stored.find("\"busNum\"=hex(b):05,00,d6,fd,6c,65,56,00"), std::string::npos) << stored;
    for (const char* value : {"\"port\"=dword:0000130c", "\"localAddr\"=dword:016433c6",
                              "\"busId\"=hex(b):09,00,d6,fd,6c,65,56,00"})
        EXPECT_NE(stored.find(value), std::string::npos) << value << "\n" << stored;
    SelectAndRead(shown);
    EXPECT_EQ(dialog->Text(kBusNumberEdit), "5");

    // Shift stores a protocol 1.00 number.
    dialog->SetText(kBusNumberEdit, "3");
    Click(kStoreBusNumberButton, Qt::ShiftModifier);
    EXPECT_TRUE(Sent(mac, "8E 56 65 6C 6D 6F 72 63"));
    SelectAndRead(shown);
    EXPECT_EQ(dialog->Text(kProtocolVersionEdit), "1.00");
    EXPECT_EQ(dialog->Text(kBusNumberEdit), "3");
    EXPECT_EQ(boxes.seen.size(), 1);
}

struct BusNumberCase {
    const char* name;
    const char* mac;
    const char* number;
    bool shift;
    std::optional<QMessageBox::StandardButton> answer;  // to the upgrade question
    QStringList boxes;
    const char* request;  // nullptr: nothing is sent
};

// One bridge of each family (1.00 bus 3, 2.00 bus 5, an unknown family); the cases run in
// order on the same bridges, so the sending ones come last for their bridge.
TEST_F(BridgeSettings, BusNumbersFollowTheBridgesProtocol) {
    const QString upgrade = "Current bridge protocol version is 1.00.\nBridge will be upgraded to version 2.00.";
    const BusNumberCase cases[] = {
        {"P1 to 20, upgrade refused", "00-50-C2-00-00-01", "20", false, QMessageBox::Cancel,
         {upgrade, "Bus number must be between 0 and 15."}, nullptr},
        {"P1 to 20, upgrade", "00-50-C2-00-00-01", "20", false, QMessageBox::Ok, {upgrade},
         "8E 56 65 6C FD D6 00 14"},
        {"P2 to 64", "00-50-C2-00-00-02", "64", false, {}, {"Bus number must be between 0 and 63."}, nullptr},
        {"P2 Shift to 40", "00-50-C2-00-00-02", "40", true, {}, {"Bus number must be between 0 and 15."}, nullptr},
        {"P2 letters", "00-50-C2-00-00-02", "x", false, {}, {}, "8E 56 65 6C FD D6 00 00"},
        {"P2 Shift to 12", "00-50-C2-00-00-02", "12", true, {}, {}, "8E 56 65 6C 6D 6F 72 6C"},
        {"unknown family", "00-50-C2-00-00-03", "1", false, {}, {"Bus number must be between 0 and 63."}, nullptr},
        {"unknown family, Shift", "00-50-C2-00-00-03", "1", true, {}, {"Bus number must be between 0 and 15."}, nullptr},
    };
    Start({"mac=00-50-C2-00-00-01,address=198.51.100.2,bus=0x0056656C6D6F7263",
           "mac=00-50-C2-00-00-02,address=198.51.100.3,bus=0x0056656CFDD60005",
           "mac=00-50-C2-00-00-03,address=198.51.100.4,bus=0x0056656C12340001"});
    for (const BusNumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        SelectAndRead(c.mac, 3);
        boxes.seen.clear();
        if (c.answer) boxes.answers.push_back(*c.answer);
        dialog->SetText(kBusNumberEdit, c.number);
        Click(kStoreBusNumberButton, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        for (const auto& box : boxes.seen)
            EXPECT_EQ(box.icon, box.text == upgrade ? QMessageBox::Warning : QMessageBox::Critical);
        EXPECT_EQ(Restarted(), c.request != nullptr);
        if (c.request) {
            EXPECT_TRUE(Sent(c.mac, c.request));
        }
    }
    // Every request reaches the simulator before this last store does, so the log holds
    // exactly the stores that were sent.
    SelectAndRead("00-50-C2-00-00-03", 3);
    dialog->SetText(kBitRateCombo, "125");
    Click(kStoreBitRateButton);
    ASSERT_TRUE(Sent("00-50-C2-00-00-03", "85 00 7D"));
    std::vector<std::string> stores;
    for (const auto& line : simulator->lines())
        if (line.find(" data 8E") != std::string::npos) stores.push_back(line.substr(8, 17) + line.substr(line.find(" data 8E")));
    EXPECT_EQ(stores, (std::vector<std::string>{"00-50-C2-00-00-01 data 8E 56 65 6C FD D6 00 14",
                                                "00-50-C2-00-00-02 data 8E 56 65 6C FD D6 00 00",
                                                "00-50-C2-00-00-02 data 8E 56 65 6C 6D 6F 72 6C"}));
}

TEST_F(BridgeSettings, BitRatesOutsideTheListAndTypedOnes) {
    Start({"mac=00-50-C2-00-00-0D,address=198.51.100.2,bitrate=2000"});
    // Query with nothing selected sends nothing and disables the button.
    logic->OnCommand(kQueryButton);
    EXPECT_FALSE(dialog->IsEnabled(kQueryButton));

    SelectAndRead("00-50-C2-00-00-0D");  // the static-IP query still goes out
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].text, "Unable to process bridge CAN bitrate. Please manually enter bitrate");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialog->Text(kBitRateCombo), "");
    EXPECT_EQ(dialog->LineCount(kBitRateCombo), 6);

    for (const char* refused : {"abc", "49", "1001", "-500"}) {
        dialog->SetText(kBitRateCombo, refused);
        Click(kStoreBitRateButton);
        EXPECT_EQ(boxes.seen.back().text, "CAN bitrate must be between 50 and 1000.") << refused;
        EXPECT_EQ(boxes.seen.back().icon, QMessageBox::Critical);
        EXPECT_FALSE(Restarted()) << refused;
    }
    dialog->SetText(kBitRateCombo, "750");
    Click(kStoreBitRateButton);
    EXPECT_TRUE(Sent("00-50-C2-00-00-0D", "85 02 EE"));
    // The first request the bridge got was the selection's query: Query sent nothing.
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-0D"), (std::vector<std::string>{"17 00 00 00 00 00", "85 02 EE"}));
    SelectAndRead("00-50-C2-00-00-0D");
    EXPECT_EQ(dialog->Text(kBitRateCombo), "750");
}

TEST_F(BridgeSettings, ATransportErrorIsShownOnceAndTheNextRequestCarriesOnlyItsOwnFrame) {
    Start({"mac=00-50-C2-00-00-0E,address=198.51.100.2,static=10.0.0.5,switch=1"});
    GroupSender closedPort(bridgesHost, "198.51.100.5");  // heard, but nothing listens on TCP
    const auto heartbeat = Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x0F}, 500, 0x0056656CFDD60001);
    ASSERT_TRUE(closedPort.Send(heartbeat));
    Select("00-50-C2-00-00-0F", 2);
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].title, "Orvanel");
    EXPECT_EQ(boxes.seen[0].text, "TCP Connect Error\nError: 111");
    // The flags were cleared: the reply timer stops at its next tick without a warning.
    ASSERT_TRUE(ProcessUntil([&] { return !ReplyTimerRunning(); }));
    EXPECT_EQ(boxes.seen.size(), 1);

    ASSERT_TRUE(closedPort.Send(heartbeat));  // so it does not age out meanwhile
    SelectAndRead("00-50-C2-00-00-0E", 2);
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.0.5"));
    ASSERT_TRUE(simulator->HasLogged("closed 00-50-C2-00-00-0E"));
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-0E"), std::vector<std::string>{"17 00 00 00 00 00"});
    EXPECT_EQ(boxes.seen.size(), 1);
}

// A query left waiting on a silent bridge keeps its connection open; a request to another
// bridge opens its own instead of going over that one.
TEST_F(BridgeSettings, ARequestNeverTravelsOnAnotherBridgesConnection) {
    Start({"mac=00-50-C2-00-00-11,address=198.51.100.2,silent",
           "mac=00-50-C2-00-00-12,address=198.51.100.3,static=10.0.0.12,switch=1"});
    Select("00-50-C2-00-00-11", 2);
    ASSERT_TRUE(Sent("00-50-C2-00-00-11", "17 00 00 00 00 00"));
    SelectAndRead("00-50-C2-00-00-12", 2);
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.0.12"));
    ASSERT_TRUE(simulator->HasLogged("closed 00-50-C2-00-00-11"));
    ASSERT_TRUE(simulator->HasLogged("closed 00-50-C2-00-00-12"));
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-12"), std::vector<std::string>{"17 00 00 00 00 00"});
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-11"), std::vector<std::string>{"17 00 00 00 00 00"});
    ASSERT_TRUE(ProcessUntil([&] { return !ReplyTimerRunning(); }));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

// The firmware loader names its bridge by MAC: when a new bridge has moved it down the
// list, the restart command still reaches it, and a bridge gone from the list gets nothing.
TEST_F(BridgeSettings, TheRestartCommandFindsItsBridgeByMac) {
    Start({"mac=00-50-C2-00-00-32,address=198.51.100.2", "mac=00-50-C2-00-00-33,address=198.51.100.3"});
    SelectAndRead("00-50-C2-00-00-33", 2);
    GroupSender newcomer(bridgesHost, "198.51.100.4");
    ASSERT_TRUE(newcomer.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x31}, 500, 0x0056656C6D6F7260)));
    Select("00-50-C2-00-00-33", 3);
    ASSERT_EQ(list()->currentRow(), 2);
    core.SendRestartIntoBootLoader(0x0000'3300'00C2'5000);  // as the heartbeat carries it, last octet first
    EXPECT_TRUE(Sent("00-50-C2-00-00-33", "98"));
    EXPECT_TRUE(simulator->HasLogged("reset 00-50-C2-00-00-33"));
    core.SendRestartIntoBootLoader(0x0000'3400'00C2'5000);  // not listed
    core.SendRestartIntoBootLoader(0x0000'3200'00C2'5000);  // a marker after it
    EXPECT_TRUE(simulator->HasLogged("reset 00-50-C2-00-00-32"));
    for (const auto& line : simulator->lines()) EXPECT_FALSE(line.starts_with("reset 00-50-C2-00-00-34")) << line;
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

// --- The list changes while a request is under way ------------------------------------------

// What happens in the list while a store's question is open.
enum class Behind { ANewBridgeInFront, TheBridgeLeaves };

struct QuestionCase {
    const char* name;
    int storeButton;
    Behind behind;
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

// Bridges 32 and 34 share a bus and are active; 33, between them, is the one being changed,
// from a simulator of its own so that it can fall silent. While the question is open, a new
// bridge (31) is listed in front of 33, or 33 leaves the list; either way its old position
// then holds an active bridge, which must get nothing and have nothing written for it.
class StoreBehindAQuestion : public BridgeSettings, public testing::WithParamInterface<QuestionCase> {};

TEST_P(StoreBehindAQuestion, TheStoreGoesToTheBridgeAskedAboutOrNowhere) {
    const QuestionCase& c = GetParam();
    const bool staticIp = c.storeButton == kStoreStaticIpButton;
    const std::string changed = "00-50-C2-00-00-33";
    const std::string request = staticIp ? "97 C0 A8 00 64" : "8E 56 65 6C FD D6 00 14";
    Start({"mac=00-50-C2-00-00-32,address=198.51.100.2,bus=0x0056656C6D6F7263",
           "mac=00-50-C2-00-00-34,address=198.51.100.4,bus=0x0056656C6D6F7263"});
    auto changedBridge = StartBridges(bridgesHost, {"mac=" + changed + ",address=198.51.100.3,bus=0x0056656C6D6F7264"});
    SelectAndRead("00-50-C2-00-00-32", 3);
    Click(kSetActiveButton);
    Settle();
    ASSERT_EQ(Lines().join("|").toStdString(),
              "MAC: 00-50-C2-00-00-32, ACTIVE|MAC: 00-50-C2-00-00-33|MAC: 00-50-C2-00-00-34, ACTIVE");
    SelectAndRead(QString::fromStdString(changed), 3);
    if (staticIp) {
        Click(kStaticIpCheck);
        dialog->SetAddress(kStaticIpAddress, platform::ParseIpv4("192.168.0.100"));  // off every subnet
        boxes.answers.push_back(QMessageBox::Yes);
    } else {
        dialog->SetText(kBusNumberEdit, "20");  // the protocol upgrade
        boxes.answers.push_back(QMessageBox::Ok);
    }

    GroupSender newcomer(bridgesHost, "198.51.100.5");
    bool changedTheList = false;
    boxes.answerWhen = [&] {
        if (!std::exchange(changedTheList, true)) {
            if (c.behind == Behind::ANewBridgeInFront)
                EXPECT_TRUE(newcomer.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x31}, 500, 0x0056656C6D6F7260)));
            else
                changedBridge.reset();
        }
        return c.behind == Behind::ANewBridgeInFront ? list()->count() == 4 : list()->count() == 2;
    };
    Click(c.storeButton);
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.Texts().join("|").toStdString();
    EXPECT_EQ(boxes.seen[0].text, staticIp ? "Chosen static IP address will not be reachable on this PC.\nDo you "
                                             "wish to proceed?"
                                           : "Current bridge protocol version is 1.00.\nBridge will be upgraded to "
                                             "version 2.00.");
    EXPECT_TRUE(Restarted());
    if (c.behind == Behind::ANewBridgeInFront) {
        EXPECT_TRUE(Sent(*changedBridge, changed, request));
    }
    // A query to 34 as a marker: what went to the two active bridges before it is logged.
    SelectAndRead("00-50-C2-00-00-34", c.behind == Behind::ANewBridgeInFront ? 3 : 2);
    ASSERT_TRUE(Sent("00-50-C2-00-00-34", "17 00 00 00 00 00"));
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-32"), std::vector<std::string>{"17 00 00 00 00 00"});
    EXPECT_EQ(RequestsTo("00-50-C2-00-00-34"), std::vector<std::string>{"17 00 00 00 00 00"});
    EXPECT_EQ(SettingsText().find("busNum"), std::string::npos) << SettingsText();
    EXPECT_EQ(boxes.seen.size(), 1) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ListChanges, StoreBehindAQuestion,
    testing::Values(QuestionCase{"StaticIpWithANewBridgeInFront", kStoreStaticIpButton, Behind::ANewBridgeInFront},
                    QuestionCase{"StaticIpWhenTheBridgeLeaves", kStoreStaticIpButton, Behind::TheBridgeLeaves},
                    QuestionCase{"BusNumberWithANewBridgeInFront", kStoreBusNumberButton, Behind::ANewBridgeInFront},
                    QuestionCase{"BusNumberWhenTheBridgeLeaves", kStoreBusNumberButton, Behind::TheBridgeLeaves}),
    [](const auto& info) { return std::string(info.param.name); });

struct LateReplyCase {
    const char* name;
    bool overTheGroup;  // else over its own connection, taken before the selection moved
};

void PrintTo(const LateReplyCase& c, std::ostream* os) { *os << c.name; }

// Bridge 32's static-IP reply comes after the user has selected the silent bridge 33: it
// fills nothing of 33's, and 33's query keeps its connection until the window gives up.
class ReplyAfterTheSelectionMoved : public BridgeSettings, public testing::WithParamInterface<LateReplyCase> {};

TEST_P(ReplyAfterTheSelectionMoved, TheReplyIsNotTakenForTheNewSelection) {
    const LateReplyCase& c = GetParam();
    const std::string silent = "00-50-C2-00-00-33";
    Start({"mac=00-50-C2-00-00-32,address=198.51.100.2,static=10.0.0.32,switch=1" +
               std::string(c.overTheGroup ? ",silent" : ""),
           "mac=" + silent + ",address=198.51.100.3,silent"});
    Settle();
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    list()->setCurrentRow(0);  // 32: its query goes out now
    if (!c.overTheGroup) {
        // The reply has been taken once its connection is closed; the window shows it by a
        // task that has not run yet.
        ASSERT_FALSE(simulator->WaitForLine("closed 00-50-C2-00-00-32").empty());
    }
    list()->setCurrentRow(1);
    if (c.overTheGroup) {
        // From 32's address, then a new bridge's heartbeat from there as a marker behind it.
        GroupSender from32(bridgesHost, "198.51.100.2");
        ASSERT_TRUE(from32.Send(BridgeMessage(1, DataWord({0x57, 10, 0, 0, 32, 1}), 0x0056656C6D6F7260)));
        ASSERT_TRUE(from32.Send(Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x00, 0x3F}, 500, 0x0056656C6D6F7260)));
        ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 3; }));
    }
    Settle();
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), silent);
    EXPECT_FALSE(dialog->IsEnabled(kStaticIpCheck));
    EXPECT_FALSE(dialog->IsEnabled(kStoreStaticIpButton));
    EXPECT_EQ(dialog->Address(kStaticIpAddress), std::nullopt);

    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.Texts(), QStringList{kGiveUp});
    ASSERT_FALSE(simulator->WaitForLine("closed " + silent).empty());
    const auto& lines = simulator->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                  return line.starts_with("connect " + silent);
              }), 1);
    EXPECT_EQ(RequestsTo(silent), std::vector<std::string>(2, "17 00 00 00 00 00"));
}

INSTANTIATE_TEST_SUITE_P(ListChanges, ReplyAfterTheSelectionMoved,
                         testing::Values(LateReplyCase{"OverItsConnection", false},
                                         LateReplyCase{"OverTheGroup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Load Firmware" on bridge 32, whose first version query goes unanswered; a restart of
// discovery comes before any reply. A later Query on 33 only shows 33's version: the loader
// is neither set up nor shown for it.
class RestartDuringLoadFirmware : public BridgeSettings, public testing::WithParamInterface<int> {};

TEST_P(RestartDuringLoadFirmware, ALaterQueryDoesNotOpenTheLoader) {
    Start({"mac=00-50-C2-00-00-32,address=198.51.100.2,answer=second",
           "mac=00-50-C2-00-00-33,address=198.51.100.3,version=103,build=815"});
    SelectAndRead("00-50-C2-00-00-32", 2);
    Click(kLoadFirmwareButton);
    ASSERT_TRUE(Sent("00-50-C2-00-00-32", "16 00 00 00 00 00 00 00"));
    const std::vector<std::string> target = loader.calls;
    ASSERT_EQ(target.size(), 1u);
    Click(GetParam());
    EXPECT_TRUE(Restarted());

    SelectAndRead("00-50-C2-00-00-33", 2);
    Click(kQueryButton);
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Text(kFirmwareVersionEdit) == "1.03 (815)"; }));
    EXPECT_EQ(loader.calls, target);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ListChanges, RestartDuringLoadFirmware,
                         testing::Values(kRefreshButton, kStoreBitRateButton),
                         [](const auto& info) {
                             return std::string(info.param == kRefreshButton ? "Refresh" : "StoreBitRate");
                         });

// "Load Firmware" on the silent bridge 32, then a click on 33 before the window gives up:
// the repeat of the version query goes to 33, the bridge selected by then. 33's version
// says nothing of how 32 restarts, so the loader opens for 32 as when no version could be
// read: manual reset, after its note.
TEST_F(BridgeSettings, AnotherBridgesVersionDoesNotChooseTheLoadersResetMode) {
    Start({"mac=00-50-C2-00-00-32,address=198.51.100.2,silent",
           "mac=00-50-C2-00-00-33,address=198.51.100.3,version=103,build=815"});
    Select("00-50-C2-00-00-32", 2);
    Click(kLoadFirmwareButton);
    ASSERT_TRUE(Sent("00-50-C2-00-00-32", "16 00 00 00 00 00 00 00"));
    list()->setCurrentRow(1);
    ASSERT_TRUE(ProcessUntil([&] { return loader.calls.size() == 3; }));
    EXPECT_TRUE(Sent("00-50-C2-00-00-33", "16 00 00 00 00 00 00 00"));
    EXPECT_EQ(loader.calls[1], "manual");
    EXPECT_EQ(loader.calls[2], "show");
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_TRUE(boxes.seen.back().text.startsWith("Please Note:\nCould not read bridge firmware version"))
        << boxes.Texts().join("|").toStdString();
}

}  // namespace
}  // namespace orvanel
