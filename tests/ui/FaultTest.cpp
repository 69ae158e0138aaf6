#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FrameData.h"
#include "support/GroupFlood.h"
#include "support/GroupSender.h"
#include "platform/Ipv4.h"
#include "support/SpawnedProcess.h"
#include "WindowHarness.h"

// The main window against faults around it: a link that goes away while it runs, a bridge
// that resets its connection, a flood on the group, and a settings file that cannot be
// written or holds garbage. Each time the window keeps working and loses nothing.

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test;

constexpr const char* kGiveUp = "Failed to read bridge settings or out of date firmware";

size_t CountLines(const SpawnedProcess& process, const std::string& prefix) {
    return static_cast<size_t>(std::ranges::count_if(
        process.lines(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// --- A link removed while the window runs --------------------------------------------------

// The PC with two links: 198.51.100.1 into a switch with a host of bridges (198.51.100.2), and
// 203.0.113.1 straight to another host of bridges (203.0.113.2). The first link can be
// pulled and plugged in again while the bridges behind the switch run on.
class TwoLinks : public MainWindowInLab {
protected:
    TwoLinks() {
        const std::string bridgesPort = lab.Link(firstHost, "198.51.100.2/24", sw, "").second;
        lab.MakeSwitch(sw, {bridgesPort});
        PlugInFirstLink();
        lab.Link(pc, "203.0.113.1/24", secondHost, "203.0.113.2/24");
        lab.WaitForCarriers();
    }
    void PlugInFirstLink() {
        const auto [pcEnd, switchPort] = lab.Link(pc, "198.51.100.1/24", sw, "");
        sw.Ip("link set " + switchPort + " master sw0");
        firstLink = pcEnd;
    }

    NetNamespace& sw = lab.AddHost();
    NetNamespace& firstHost = lab.AddHost();
    NetNamespace& secondHost = lab.AddHost();
    std::string firstLink;  // the PC's end
};

// The PC's link to the first bridge goes while that bridge is shown, and comes back later.
TEST_F(TwoLinks, ALinkRemovedAndBroughtBackIsFollowedByRefresh) {
    const std::string firstMac = "00-50-C2-00-01-01";
    const auto first = StartBridges(
        firstHost, {"mac=" + firstMac + ",address=198.51.100.2,static=10.0.1.1,switch=1"});
    const auto second = StartBridges(
        secondHost, {"mac=00-50-C2-00-02-02,address=203.0.113.2,static=10.0.2.2,switch=1"});
    MessageBoxes boxes;
    Open();
    SelectAndRead(QString::fromStdString(firstMac), 2);

    // A store to the bridge at once: its interface is gone, which the transport's error says.
    pc.Ip("link del " + firstLink);
    dialog->SetText(kBitRateCombo, "125");
    Click(kStoreBitRateButton);
    ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0].title, "Orvanel");
    EXPECT_EQ(boxes.seen[0].text, "Could not bind to interface: 198.51.100.1\nError: 99");
    // Discovery restarted on the link that is left.
    SelectAndRead("00-50-C2-00-02-02");
    Click(kRefreshButton);
    SelectAndRead("00-50-C2-00-02-02");
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.2.2"));

    // A new link with the same address: the bridge is back, its bit rate as it was.
    PlugInFirstLink();
    lab.WaitForCarriers();
    Click(kRefreshButton);
    SelectAndRead(QString::fromStdString(firstMac), 2);
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.1.1"));
    EXPECT_EQ(dialog->Address(kLocalInterfaceIp), platform::ParseIpv4("198.51.100.1"));
    EXPECT_EQ(dialog->Text(kBitRateCombo), "500");
    EXPECT_EQ(CountLines(*first, "request " + firstMac + " flags 40 length 3"), 0u);

    // Gone again with nobody acting: the bridge ages out with its fields, the other stays.
    pc.Ip("link del " + firstLink);
    ASSERT_TRUE(ProcessUntil([&] { return Lines() == QStringList{"MAC: 00-50-C2-00-02-02"}; }));
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "");
    SelectAndRead("00-50-C2-00-02-02");
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.2.2"));
    EXPECT_EQ(boxes.seen.size(), 1) << boxes.Texts().join("|").toStdString();
}

// --- A bridge that resets its connection ----------------------------------------------------

struct ResetCase {
    const char* name;
    const char* misbehaviour;  // the simulator's item
    bool answersTheRepeat;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResettingBridge : public BridgesOnOneLink, public testing::WithParamInterface<ResetCase> {
protected:
    MessageBoxes boxes;
};

// The bridge reads each request and answers it with a reset. The window's repeat opens a new
// connection; a bridge that resets that one too brings the give-up warning. Either way the
// next bridge is configured as usual.
TEST_P(ResettingBridge, TheRepeatGoesOverANewConnection) {
    const ResetCase& c = GetParam();
    const std::string mac = "00-50-C2-00-03-01";
    const auto simulator = StartBridges(
        bridgesHost,
        {"mac=" + mac + ",address=198.51.100.2,static=10.0.3.1,switch=1,version=104,build=7," +
             c.misbehaviour,
         "mac=00-50-C2-00-03-02,address=198.51.100.3,static=10.0.3.2,switch=1"});
    Open();
    Select(QString::fromStdString(mac), 2);
    if (c.answersTheRepeat) {
        ASSERT_TRUE(ProcessUntil([&] { return dialog->IsEnabled(kStaticIpCheck); }));
        EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.3.1"));
        ASSERT_TRUE(simulator->HasLogged("closed " + mac));
    } else {
        ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));
        EXPECT_EQ(boxes.seen[0].title, "VELMORA Orvanel");
        EXPECT_EQ(boxes.seen[0].text, kGiveUp);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_FALSE(dialog->IsEnabled(kStaticIpCheck));
    }
    // A later query of another kind to the same bridge.
    const size_t boxesBefore = static_cast<size_t>(boxes.seen.size());
    Click(kQueryButton);
    if (c.answersTheRepeat) {
        ASSERT_TRUE(ProcessUntil([&] { return dialog->Text(kFirmwareVersionEdit) == "1.04 (7)"; }));
    } else {
        ASSERT_TRUE(ProcessUntil(
            [&] { return static_cast<size_t>(boxes.seen.size()) == boxesBefore + 1; }));
        EXPECT_EQ(boxes.seen.back().text, kGiveUp);
    }
    EXPECT_TRUE(dialog->IsEnabled(kQueryButton));

    SelectAndRead("00-50-C2-00-03-02", 2);
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.3.2"));
    ASSERT_TRUE(simulator->HasLogged("closed 00-50-C2-00-03-02"));
    EXPECT_EQ(CountLines(*simulator, "connect 00-50-C2-00-03-02"), 1u);
    // The simulator logged everything of the first bridge before this. Each request came on a
    // connection of its own: the repeat of a reset one, and the later query.
    const std::string request = "request " + mac + " flags 40 length ";
    EXPECT_EQ(CountLines(*simulator, request + "6 data 17 00 00 00 00 00"), 2u);
    EXPECT_EQ(CountLines(*simulator, request + "8 data 16 00 00 00 00 00 00 00"),
              c.answersTheRepeat ? 1u : 2u);
    EXPECT_EQ(CountLines(*simulator, "connect " + mac), c.answersTheRepeat ? 3u : 4u);
    EXPECT_EQ(CountLines(*simulator, "aborted " + mac), c.answersTheRepeat ? 1u : 4u);
    EXPECT_EQ(static_cast<size_t>(boxes.seen.size()), c.answersTheRepeat ? 0u : 2u)
        << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, ResettingBridge,
                         testing::Values(ResetCase{"ResetOnce", "reset=once", true},
                                         ResetCase{"ResetAlways", "reset", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A flood on the group -------------------------------------------------------------------

// The PC, a host of bridges and a host that floods the group, all on one switch:
// 198.51.100.1, 198.51.100.2 and 198.51.100.20.
class FloodedLink : public MainWindowInLab {
protected:
    FloodedLink() {
        NetNamespace& sw = lab.AddHost();
        const std::string toPc = lab.Link(pc, "198.51.100.1/24", sw, "").second;
        const std::string toBridges = lab.Link(bridgesHost, "198.51.100.2/24", sw, "").second;
        const std::string toFlooder = lab.Link(flooder, "198.51.100.20/24", sw, "").second;
        lab.MakeSwitch(sw, {toPc, toBridges, toFlooder});
        lab.WaitForCarriers();
    }

    NetNamespace& bridgesHost = lab.AddHost();
    NetNamespace& flooder = lab.AddHost();
};

// Traffic that is not for this program or not well formed; none of it is a heartbeat or a
// reply of a bridge of the program's families.
std::vector<std::vector<uint8_t>> FloodDatagrams() {
    constexpr uint64_t kOtherFamily = 0x0012345600000000;
    constexpr uint64_t kOwnFamily = 0x0056656CFDD60001;
    const auto heartbeat = [](uint8_t last, uint64_t busId, uint8_t flags = kFlagBridgeMessage) {
        return Heartbeat({0x00, 0x50, 0xC2, 0x00, 0x0F, last}, 500, busId, 0, flags);
    };
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint8_t i = 0; i < 8; ++i) {
        datagrams.push_back(heartbeat(i, kOtherFamily | i));
        datagrams.push_back(BridgeMessage(1, DataWord({0x57, 10, 0, 0, i, 1}), kOtherFamily | i));
    }
    datagrams.push_back(heartbeat(0x10, kOwnFamily, 0x00));  // not marked as a bridge's
    // Wrong lengths: empty, shorter than a header, a header alone, a frame cut short, and
    // longer than a receiver reads.
    datagrams.push_back({});
    datagrams.push_back(std::vector<uint8_t>(15, 0x56));
    for (size_t size : {kHeaderSize, kHeaderSize + 13}) {
        auto cut = heartbeat(0x11, kOwnFamily);
        cut.resize(size);
        datagrams.push_back(cut);
    }
    auto tooLong = heartbeat(0x12, kOtherFamily);
    tooLong.resize(2000, 0xEE);
    datagrams.push_back(tooLong);
    // Frames that break their limits behind a header of the program's family: a standard
    // identifier of 12 bits, a length of 5 bits.
    auto wideIdentifier = heartbeat(0x13, kOwnFamily);
    wideIdentifier[kHeaderSize + 2] = 0x08;
    datagrams.push_back(wideIdentifier);
    auto longLength = heartbeat(0x14, kOwnFamily);
    longLength[kHeaderSize + 5] = 16;
    datagrams.push_back(longLength);
    // Random bytes of random lengths, never of the program's family.
    std::mt19937 random(7);
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(2, 1472)(random));
        for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
        bytes[1] = 0;
        datagrams.push_back(bytes);
    }
    return datagrams;
}

// While the flood runs the window configures a real bridge: its static-IP reply, a stored
// bit rate seen after the list refills, and nothing listed but the real bridge.
TEST_F(FloodedLink, ABridgeIsConfiguredWhileTheGroupIsFlooded) {
    const auto simulator =
        StartBridges(bridgesHost, {"mac=00-50-C2-00-04-01,address=198.51.100.2,bitrate=250,"
                                   "static=10.0.4.1,switch=1"});
    MessageBoxes boxes;
    Open();
    const auto datagrams = FloodDatagrams();
    GroupListener witness(pc, "198.51.100.1");
    GroupFlood flood(flooder, "198.51.100.20", datagrams, 100'000'000, 60s);
    // The flood reaches the PC.
    bool flooded = false;
    for (int i = 0; i < 1000 && !flooded; ++i) {
        const auto datagram = witness.Receive();
        ASSERT_TRUE(datagram.has_value());
        flooded = std::ranges::find(datagrams, *datagram) != datagrams.end();
    }
    ASSERT_TRUE(flooded);

    Settle();  // a posted task is run
    SelectAndRead("00-50-C2-00-04-01");
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("10.0.4.1"));
    dialog->SetText(kBitRateCombo, "125");
    Click(kStoreBitRateButton);
    ASSERT_TRUE(simulator->HasLogged("request 00-50-C2-00-04-01 flags 40 length 3 data 85 00 7D"));
    SelectAndRead("00-50-C2-00-04-01");
    EXPECT_EQ(dialog->Text(kBitRateCombo), "125");
    // The bridge stays listed and shown through many ageing ticks of the flood: its
    // heartbeats still get through.
    const uint64_t later = flood.sent() + 200'000;
    ASSERT_TRUE(ProcessUntil([&] { return flood.sent() >= later; }, 30s));
    Settle();
    EXPECT_EQ(Lines(), QStringList{"MAC: 00-50-C2-00-04-01"});
    EXPECT_EQ(dialog->Text(kBridgeMacEdit), "00-50-C2-00-04-01");
    ASSERT_TRUE(flood.running()) << "the flood ended before the window's work did";
    const double perSecond = flood.Stop();
    RecordProperty("flood_datagrams_per_second", std::to_string(static_cast<long>(perSecond)));
    std::cout << "flood: " << static_cast<long>(perSecond) << " datagrams per second\n";
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

// --- The settings file ----------------------------------------------------------------------

// Two bridges of two buses; the first is made the active one.
class SettingsFileFaults : public BridgesOnOneLink {
protected:
    static constexpr const char* kFirst = "00-50-C2-00-05-01";
    static constexpr const char* kSecond = "00-50-C2-00-05-02";
    static constexpr const char* kFirstBusId = "\"busId\"=hex(b):05,00,d6,fd,6c,65,56,00";
    static constexpr const char* kSecondBusId = "\"busId\"=hex(b):63,72,6f,6d,6c,65,56,00";

    void StartWithFirstActive() {
        simulator = StartBridges(
            bridgesHost,
            {std::string("mac=") + kFirst + ",address=198.51.100.2,bus=0x0056656CFDD60005",
             std::string("mac=") + kSecond + ",address=198.51.100.3,bus=0x0056656C6D6F7263"});
        Open();
        Select(kFirst, 2);
        Click(kSetActiveButton);
        Settle();
        ASSERT_EQ(Lines(), QStringList({QString("MAC: ") + kFirst + ", ACTIVE",
                                        QString("MAC: ") + kSecond}));
        ASSERT_NE(SettingsText().find(kFirstBusId), std::string::npos);
    }
    std::string path() const { return folder + "/Orvanel.reg"; }

    std::unique_ptr<SpawnedProcess> simulator;
    MessageBoxes boxes;
};

// A place where the file cannot be written, not even by root: made and lifted again.
struct UnwritableCase {
    const char* name;
    // Each takes the file's path.
    std::function<void(const std::string&)> block, lift;
    const char* reason;  // the system's words for why the file cannot be written
};

void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Sets or clears the immutable attribute: nobody, root included, may then change the file or
// folder, nor add to or remove from the folder.
void SetImmutable(const std::string& path, bool immutable) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    if (!set) throw std::runtime_error("cannot change the immutable attribute of " + path);
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const UnwritableCase kUnwritable[] = {
    {"FileIsAFolder",
     [](const std::string& file) {
         fs::rename(file, file + ".aside");
         fs::create_directory(file);
     },
     [](const std::string& file) {
         fs::remove(file);
         fs::rename(file + ".aside", file);
     },
     "Is a directory"},
    {"FolderIsAFile",
     [](const std::string& file) {
         const std::string folder = fs::path(file).parent_path();
         fs::rename(folder, folder + ".aside");
         WriteText(folder, "not a folder");
     },
     [](const std::string& file) {
         const std::string folder = fs::path(file).parent_path();
         fs::remove(folder);
         fs::rename(folder + ".aside", folder);
     },
     "Not a directory"},
    {"FolderIsImmutable",
     [](const std::string& file) { SetImmutable(fs::path(file).parent_path(), true); },
     [](const std::string& file) { SetImmutable(fs::path(file).parent_path(), false); },
     "Operation not permitted"},
};

class UnwritableSettings : public SettingsFileFaults,
                           public testing::WithParamInterface<UnwritableCase> {
protected:
    ~UnwritableSettings() override {
        if (blocked) GetParam().lift(path());  // the test failed meanwhile
    }
    void Block() {
        GetParam().block(path());
        blocked = true;
    }
    void Lift() {
        blocked = false;
        GetParam().lift(path());
    }

    bool blocked = false;
};

// "Set as active" stores nothing and says so in the settings store's words; no mark moves.
// Once the place is writable again the store works.
TEST_P(UnwritableSettings, SetAsActiveStoresNothingUntilThePlaceIsWritableAgain) {
    ASSERT_NO_FATAL_FAILURE(StartWithFirstActive());
    const std::string before = SettingsText();
    Block();
    Select(kSecond, 2);
    Click(kSetActiveButton);
    Settle();
    ASSERT_EQ(boxes.seen.size(), 1) << boxes.Texts().join("|").toStdString();
    EXPECT_EQ(boxes.seen[0].text.toStdString(),
              "Cannot write " + path() + ": " + GetParam().reason);
    EXPECT_EQ(boxes.seen[0].title, "VELMORA Orvanel");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Lines(),
              QStringList({QString("MAC: ") + kFirst + ", ACTIVE", QString("MAC: ") + kSecond}));
    boxes.seen.clear();
    Lift();
    EXPECT_EQ(SettingsText(), before);
    for (const auto& entry : fs::directory_iterator(folder))  // no temporary file left behind
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    Click(kSetActiveButton);
    Settle();
    EXPECT_EQ(Lines(),
              QStringList({QString("MAC: ") + kFirst, QString("MAC: ") + kSecond + ", ACTIVE"}));
    EXPECT_NE(SettingsText().find(kSecondBusId), std::string::npos) << SettingsText();
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableSettings, testing::ValuesIn(kUnwritable),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    std::string text;               // written over the file while the window runs
    bool firstMarkedAfterRefresh;   // as read back from that text
    std::vector<std::string> kept;  // lines that the next write must keep
    bool keptAsDamaged;             // the text is not an export: a copy stays beside the file
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

std::string RandomBytes(size_t count) {
    std::mt19937 random(11);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kKey = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Orvanel]\r\n";
const std::string kFirstActive =
    "\"port\"=dword:0000130c\r\n\"localAddr\"=dword:016433c6\r\n"
    "\"busId\"=hex(b):05,00,d6,fd,6c,65,56,00\r\n";
const std::string kUnknownValue = "\"colour\"=\"blue\"";
const std::string kUnknownKey = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmora\\Other]";
const std::string kUnknownKeyValue = "\"mode\"=dword:00000002";
const std::string kOtherKey = "\r\n" + kUnknownKey + "\r\n" + kUnknownKeyValue + "\r\n";

const DamagedCase kDamaged[] = {
    {"RandomBytes", RandomBytes(700), false, {}, true},
    {"CutOffLine",
     kHeader + kKey + kUnknownValue +
         "\r\n\"port\"=dword:0000130c\r\n\"localAddr\"=dword:016433c6\r\n"
         "\"busId\"=hex(b):05,00,d6",
     true,
     {kUnknownValue},
     false},
    {"ValuesOfTheWrongType",
     kHeader + kKey +
         "\"port\"=\"4876\"\r\n\"localAddr\"=hex:01,02\r\n\"busId\"=dword:00000005\r\n" +
         kUnknownValue + "\r\n" + kOtherKey,
     false,
     {kUnknownValue, kUnknownKey, kUnknownKeyValue},
     false},
    {"UnknownKeyAndValue",
     kHeader + kKey + kFirstActive + kUnknownValue + "\r\n" + kOtherKey,
     true,
     {kUnknownValue, kUnknownKey, kUnknownKeyValue},
     false},
    {"GarbageAfterTheValues",
     kHeader + kKey + kFirstActive + kUnknownValue + "\r\n" + RandomBytes(300),
     true,
     {kUnknownValue},
     false},
    {"NoHeader",
     kKey + kFirstActive + kUnknownValue + "\r\n" + kOtherKey,
     true,
     {kUnknownValue, kUnknownKey, kUnknownKeyValue},
     true},
};

// True when some lines end in CRLF and others in LF alone.
bool MixesLineEnds(const std::string& text) {
    bool crlf = false, lf = false;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        (at > 0 && text[at - 1] == '\r' ? crlf : lf) = true;
    return crlf && lf;
}

// The lines of a settings file that are neither its header, blank, a key nor a value.
std::vector<std::string> JunkLines(const std::string& text) {
    std::vector<std::string> junk;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) line.pop_back();
        if (line.empty() || line == "Windows Registry Editor Version 5.00") continue;
        if (line.front() != '[' && line.front() != '"') junk.push_back(line);
    }
    return junk;
}

class DamagedSettings : public SettingsFileFaults,
                        public testing::WithParamInterface<DamagedCase> {};

// The file is overwritten while the window runs; "Refresh" reads what can be read, and the
// next "Set as active" keeps whatever readable values the program does not know.
TEST_P(DamagedSettings, SetAsActiveKeepsWhatTheProgramDoesNotKnow) {
    const DamagedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWithFirstActive());
    WriteText(path(), c.text);
    Click(kRefreshButton);
    Select(kFirst, 2);
    EXPECT_EQ(Lines().value(0).endsWith(", ACTIVE"), c.firstMarkedAfterRefresh)
        << Lines().join("|").toStdString();

    Select(kSecond, 2);
    Click(kSetActiveButton);
    Settle();
    EXPECT_EQ(Lines(),
              QStringList({QString("MAC: ") + kFirst, QString("MAC: ") + kSecond + ", ACTIVE"}));
    const std::string stored = SettingsText();
    for (const std::string& value :
         {std::string("\"port\"=dword:0000130c"), std::string("\"localAddr\"=dword:016433c6"),
          std::string(kSecondBusId)})
        EXPECT_NE(stored.find(value), std::string::npos) << value << "\n" << stored;
    for (const std::string& line : c.kept)
        EXPECT_NE(stored.find(line), std::string::npos) << line << "\n" << stored;
    EXPECT_FALSE(MixesLineEnds(stored)) << stored;
    if (c.keptAsDamaged) {
        EXPECT_EQ(ReadText(path() + ".damaged"), c.text);
        // The junk stays in the copy only: the new file starts clean.
        EXPECT_EQ(JunkLines(stored), std::vector<std::string>()) << stored;
    }
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedSettings, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanel
