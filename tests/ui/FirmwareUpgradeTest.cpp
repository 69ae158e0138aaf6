#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <random>
#include <tuple>

#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "loader/LoaderWindow.h"
#include "platform/Ipv4.h"
#include "platform/Socket.h"
#include "support/SpawnedProcess.h"
#include "upgrade/LoaderStatus.h"
#include "WindowHarness.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test;

constexpr const char* kMac = "00-50-C2-00-00-21";
const QString kAutomatic = "Press and hold the button on the CAN-Ethernet Bridge whilst clicking the Load button below";
const QString kManual = "Click the Load button below. Then press and hold the button on the CAN-Ethernet Bridge "
                        "whilst cycling its power";

// The PC with the real main window and the real loader window, as start-up makes them; one
// link to the bridges (198.51.100.0/24) and one to a host where a bridge's boot loader
// runs with no address of its own (the PC's end is 203.0.113.1).
class FirmwareUpgrade : public testing::Test {
protected:
    FirmwareUpgrade() {
        bridgesDevice = lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24").second;
        std::tie(pcBootDevice, bootDevice) = lab.Link(pc, "203.0.113.1/24", bootHost, "");
        lab.WaitForCarriers();
        std::mt19937 random(7);
        std::string bytes(kImageSize, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(image, std::ios::binary) << bytes;
        loader.SetFirmwareFile(image);  // as from the command line
        loaderWindow = std::make_unique<QtDialog>(LoaderTemplate(), loader);
        loaderWindow->Initialize();
        loaderWindow->EnableWindow(false);
        loader.SetCore(core);
    }
    ~FirmwareUpgrade() override {
        if (mainWindow && mainWindow->isVisible()) logic.OnCancel();
        fs::remove_all(folder);
    }
    // A bridge on the bridges' host whose boot loader, on Reset, runs on the boot host.
    void StartBridge(const std::string& items, bool answersQueries = true) {
        simulator = std::make_unique<SpawnedProcess>(bridgesHost, std::vector<std::string>{
            BRIDGE_SIMULATOR, "--bridge", "mac=" + std::string(kMac) + ",address=198.51.100.2,period=100,loader=" +
            bootHost.path() + ":" + bootDevice + ",image=" + image + (items.empty() ? "" : "," + items)});
        ASSERT_FALSE(simulator->WaitForLine("ready").empty());
        mainWindow = std::make_unique<QtDialog>(MainWindowTemplate(), logic);
        mainWindow->Initialize();
        mainWindow->show();
        ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 1; }));
        list()->setCurrentRow(0);
        if (answersQueries) {
            ASSERT_TRUE(ProcessUntil([&] { return mainWindow->IsEnabled(kStaticIpCheck); }));
        } else {
            ASSERT_TRUE(ProcessUntil([&] { return !boxes.seen.empty(); }));  // the give-up
            boxes.seen.clear();
        }
    }
    QListWidget* list() const { return qobject_cast<QListWidget*>(mainWindow->control(kBridgeList)); }
    void Click(QtDialog& window, int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(window.control(id)), Qt::LeftButton, modifiers);
    }
    QString Status() const { return qobject_cast<QLabel*>(loaderWindow->control(kStatusText))->text(); }
    // Sets an address on the boot host's link and clicks Load.
    void Load() {
        loaderWindow->SetAddress(kTemporaryAddressIp, platform::ParseIpv4("203.0.113.50"));
        Click(*loaderWindow, kLoadButton);
    }
    // Runs the window thread until the loader shows "Done", noting each status text shown.
    bool UntilDone() {
        return ProcessUntil([&] {
            if (statuses.isEmpty() || statuses.back() != Status()) statuses << Status();
            return Status() == "Done";
        }, 60s);
    }

    static constexpr size_t kImageSize = 29000;  // 57 blocks, as the guide's example has it
    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    NetNamespace& bridgesHost = lab.AddHost();
    NetNamespace& bootHost = lab.AddHost();
    std::string bridgesDevice;
    std::string pcBootDevice;
    std::string bootDevice;
    ScopedNetns inPc{pc};
    std::string folder = MakeFolder();
    std::string image = folder + "/firmware.kbf";
    RegistryFile store{folder + "/Orvanel.reg"};
    LoaderWindow loader;
    BridgeCore core{store, MakeCanUdpLink};
    MainWindow logic{store, core, loader};
    std::unique_ptr<QtDialog> loaderWindow;
    std::unique_ptr<QtDialog> mainWindow;
    std::unique_ptr<SpawnedProcess> simulator;
    MessageBoxes boxes;
    QStringList statuses;
};

// Firmware 1.03: no note; Load opens the server's sockets, then restarts the bridge, whose
// boot loader fetches the whole image.
TEST_F(FirmwareUpgrade, AutomaticResetAfterTheVersionReply) {
    StartBridge("version=103");
    Click(*mainWindow, kLoadFirmwareButton);
    EXPECT_FALSE(loaderWindow->isVisible());  // until the version reply
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    EXPECT_TRUE(loaderWindow->isEnabled());
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
    EXPECT_EQ(mainWindow->Text(kFirmwareVersionEdit), "1.03 (1)");
    EXPECT_EQ(QString::fromStdString(loaderWindow->Text(kResetInstruction)), kAutomatic);
    EXPECT_EQ(loaderWindow->Address(kTemporaryAddressIp), platform::ParseIpv4("198.51.100.2"));

    Load();
    EXPECT_EQ(Status(), "Waiting for Bridge...");  // before the bridge heard of it
    EXPECT_FALSE(simulator->WaitForLine("reset " + std::string(kMac)).empty());
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_FALSE(simulator->WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
    // Blocks are answered as their ACKs arrive, faster than the loop looks: the statuses seen
    // are some of the transfer's, in its order, from the first to the last.
    QStringList expected = {"Waiting for Bridge...", "Waiting for RRQ...", "Release bridge button..."};
    for (int block = 2; block <= 57; ++block) expected << QString("Loading, block %1/57...").arg(block);
    expected << "Done";
    EXPECT_EQ(statuses.front(), expected.front());
    EXPECT_EQ(statuses.back(), expected.back());
    qsizetype next = 0;
    for (const QString& status : statuses) {
        next = expected.indexOf(status, next);
        ASSERT_GE(next, 0) << "out of order: " << status.toStdString() << " in "
                           << statuses.join("|").toStdString();
    }
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Load");
    auto* progress = qobject_cast<QProgressBar*>(loaderWindow->control(kProgressBar));
    EXPECT_EQ(progress->maximum(), 57);
    EXPECT_EQ(progress->value(), 57);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

// Load opens the server's sockets, then restarts the bridge, whose boot loader fetches the
// whole image. Back with the very firmware it ran before, the status says so plainly.
struct ComeBackCase {
    const char* name;
    const char* items;
    const char* status;
};

void PrintTo(const ComeBackCase& c, std::ostream* out) {
    *out << c.name;
}

class ComingBack : public FirmwareUpgrade, public testing::WithParamInterface<ComeBackCase> {};

TEST_P(ComingBack, DoneShowsTheFirmwareTheBridgeComesBackWith) {
    StartBridge(GetParam().items);
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return Status() != "Done"; }, 10s));
    EXPECT_EQ(Status(), GetParam().status);
    EXPECT_TRUE(simulator->HasLogged("boot " + std::string(kMac) + " done 29000 bytes"));
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, ComingBack,
    testing::Values(ComeBackCase{"Upgraded", "version=103,upgraded-version=104",
                                 "Done: firmware 1.04 (1)"},
                    ComeBackCase{"Unchanged", "version=103,build=815",
                                 "Done: firmware 1.03 (815), unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Load Firmware" for another bridge while an upgrade runs only brings the loader to the
// front: the upgrade keeps its bridge and its temporary address, and is confirmed by its own
// bridge. Choosing bridges while the upgraded one is followed back reads their settings
// without a warning.
TEST_F(FirmwareUpgrade, AnotherBridgeChosenDuringAnUpgradeLeavesItsBridgeAlone) {
    bridgesHost.Ip("addr add 198.51.100.3/24 dev " + bridgesDevice);
    StartBridge("version=103,upgraded-version=104,delay=40");  // about 2 s of blocks
    SpawnedProcess other(bridgesHost, {BRIDGE_SIMULATOR, "--bridge",
                                       "mac=00-50-C2-00-00-22,address=198.51.100.3,period=100,"
                                       "version=105,late=200"});
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 2; }));
    list()->setCurrentRow(0);
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(ProcessUntil([&] { return Status().startsWith("Loading"); }, 20s))
        << Status().toStdString();
    list()->setCurrentRow(1);  // the other bridge
    Click(*mainWindow, kLoadFirmwareButton);
    EXPECT_EQ(loaderWindow->Address(kTemporaryAddressIp), platform::ParseIpv4("203.0.113.50"));
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    // While the upgraded bridge is followed back, the other one is chosen again and again.
    for (int round = 0; round < 3; ++round) {
        list()->clearSelection();
        const auto lines = list()->findItems("MAC: 00-50-C2-00-00-22", Qt::MatchStartsWith);
        ASSERT_EQ(lines.size(), 1);
        list()->setCurrentItem(lines.front());
        ASSERT_TRUE(ProcessUntil([&] { return mainWindow->IsEnabled(kStaticIpCheck); }));
    }
    ASSERT_TRUE(ProcessUntil([&] { return Status() != "Done"; }, 10s));
    EXPECT_EQ(Status(), "Done: firmware 1.04 (1)");
    EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
}

// A bridge that stays silent after the upgrade: the loader says so after a minute.
TEST_F(FirmwareUpgrade, DoneSaysWhenTheBridgeDoesNotComeBack) {
    StartBridge("version=102,build=12");  // manual reset: the user starts the boot loader
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    simulator.reset();  // the bridge is gone for good
    SpawnedProcess bootLoader(bootHost, {BRIDGE_SIMULATOR, "--boot-loader",
                                         "device=" + bootDevice + ",image=" + image + ",mac=" + kMac});
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return Status() != "Done"; }, 70s));
    EXPECT_EQ(Status(), "Done: bridge did not come back");
}

// The PC's card on the boot loader's link holds a second address: the card answers the boot
// loader once, and the upgrade goes through.
TEST_F(FirmwareUpgrade, AutomaticResetWithTwoAddressesOnTheBootLoadersLink) {
    pc.Ip("addr add 203.0.113.2/24 dev " + pcBootDevice);  // before the main window lists it
    StartBridge("version=103");
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    const std::string log = "boot " + std::string(kMac) + " ";
    EXPECT_FALSE(simulator->WaitForLine(log + "offer 203.0.113.50 from 203.0.113.1").empty());
    EXPECT_FALSE(simulator->WaitForLine(log + "done 29000 bytes").empty());
}

// Firmware 1.02: the note first, then the loader in manual mode; Load sends nothing, and the
// user's power cycle starts the boot loader.
TEST_F(FirmwareUpgrade, ManualResetForOldFirmware) {
    StartBridge("version=102,build=12");
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "Please Note:\nYour current version of firmware requires that you manually "
                                  "reset the bridge in step 3 of the upgrade process.");
    EXPECT_EQ(boxes.seen[0].title, "VELMORA CAN Bridge Boot Loader");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(QString::fromStdString(loaderWindow->Text(kResetInstruction)), kManual);

    Load();
    EXPECT_EQ(Status(), "Waiting for Bridge...");
    SpawnedProcess bootLoader(bootHost, {BRIDGE_SIMULATOR, "--boot-loader",
                                         "device=" + bootDevice + ",image=" + image + ",mac=" + kMac});
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_FALSE(bootLoader.WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
    // A store as a marker: every request before it is in the bridge's log by then.
    mainWindow->SetText(kBitRateCombo, "250");
    Click(*mainWindow, kStoreBitRateButton);
    ASSERT_TRUE(simulator->HasLogged("request " + std::string(kMac) + " flags 40 length 3 data 85 00 FA"));
    for (const auto& line : simulator->lines()) EXPECT_FALSE(line.starts_with("reset")) << line;
}

// No version reply: the give-up warning, then the note, then manual mode.
TEST_F(FirmwareUpgrade, NoReplyGivesManualMode) {
    StartBridge("silent", false);
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    EXPECT_EQ(boxes.Texts(), QStringList({"Failed to read bridge settings or out of date firmware",
                                          "Please Note:\nCould not read bridge firmware version\nyou must "
                                          "manually reset the bridge in step 3 of the upgrade process."}));
    EXPECT_EQ(QString::fromStdString(loaderWindow->Text(kResetInstruction)), kManual);
}

// Shift asks instead of querying; Yes shows the loader in manual mode with the temporary
// address it had. Without a selection the same question comes; No leaves everything.
TEST_F(FirmwareUpgrade, ShiftAsksAndYesShowsManualMode) {
    StartBridge("");
    boxes.answers.push_back(QMessageBox::Yes);
    Click(*mainWindow, kLoadFirmwareButton, Qt::ShiftModifier);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "No bridge has been selected for programming.\nDo you want to continue?\n"
                                  "(Manual reset of bridge is required)");
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(loaderWindow->isVisible());
    EXPECT_EQ(QString::fromStdString(loaderWindow->Text(kResetInstruction)), kManual);
    EXPECT_EQ(loaderWindow->Address(kTemporaryAddressIp), platform::ParseIpv4("192.168.0.100"));

    loaderWindow->hide();
    list()->setCurrentRow(-1);
    Click(*mainWindow, kLoadFirmwareButton);  // No is the default answer
    EXPECT_EQ(boxes.seen.size(), 2);
    EXPECT_FALSE(loaderWindow->isVisible());
}

// Close during a transfer stops it; shown again, the loader is idle with an empty bar.
TEST_F(FirmwareUpgrade, CloseDuringATransferAndShowAgain) {
    StartBridge("version=103,drop-ack=20");  // block 20 waits for an ACK that does not come
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(ProcessUntil([&] { return Status() == "Loading, block 20/57..."; }, 30s)) << Status().toStdString();
    Click(*loaderWindow, kCloseButton);
    EXPECT_FALSE(loaderWindow->isVisible());
    EXPECT_EQ(Status(), "Idle");
    // The bridge is in its boot loader and silent; the loader opens in manual mode.
    boxes.answers.push_back(QMessageBox::Yes);
    Click(*mainWindow, kLoadFirmwareButton, Qt::ShiftModifier);
    ASSERT_TRUE(loaderWindow->isVisible());
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(qobject_cast<QProgressBar*>(loaderWindow->control(kProgressBar))->value(), 0);
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Load");
}

// The bridge vanishes in the middle of a transfer, its boot loader with it: the loader waits
// at the last block it sent and the user aborts; then a new upgrade, with the bridge back and
// its power cycled by hand, goes through.
TEST_F(FirmwareUpgrade, ABridgeThatVanishesMidTransferCanBeAbortedAndUpgradedAgain) {
    StartBridge("version=103,drop-ack=20");
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(ProcessUntil([&] { return Status() == "Loading, block 20/57..."; }, 30s)) << Status().toStdString();
    simulator.reset();  // the simulator ends, and the boot loader it started ends with it
    EXPECT_EQ(Status(), "Loading, block 20/57...");
    Click(*loaderWindow, kLoadButton);  // Abort
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Load");
    EXPECT_EQ(qobject_cast<QProgressBar*>(loaderWindow->control(kProgressBar))->value(), 0);

    loaderWindow->hide();
    boxes.answers.push_back(QMessageBox::Yes);
    Click(*mainWindow, kLoadFirmwareButton, Qt::ShiftModifier);  // manual mode: no restart to send
    ASSERT_TRUE(loaderWindow->isVisible());
    statuses.clear();
    Load();
    SpawnedProcess bootLoader(bootHost, {BRIDGE_SIMULATOR, "--boot-loader",
                                         "device=" + bootDevice + ",image=" + image + ",mac=" + kMac});
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_FALSE(bootLoader.WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
    EXPECT_EQ(boxes.Texts(), QStringList({"No bridge has been selected for programming.\nDo you want to continue?\n"
                                          "(Manual reset of bridge is required)"}));
}

// The bridge vanishes in the middle of a transfer and nobody aborts: once the last wait for
// the block's ACK has passed, the status names the block and the server has stopped; Load
// then serves the bridge's next boot.
TEST_F(FirmwareUpgrade, ATransferWhoseBridgeNoLongerAnswersEndsAndLoadWorksAgain) {
    StartBridge("version=103,drop-ack=20");
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    ASSERT_TRUE(ProcessUntil([&] { return Status() == "Loading, block 20/57..."; }, 30s))
        << Status().toStdString();
    simulator.reset();
    ASSERT_TRUE(ProcessUntil([&] { return Status() != "Loading, block 20/57..."; }, 30s));
    EXPECT_EQ(Status(), "No answer from bridge at block 20");
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Load");
    EXPECT_EQ(qobject_cast<QProgressBar*>(loaderWindow->control(kProgressBar))->value(), 0);
    EXPECT_TRUE(platform::Socket::Udp().Bind(0, 67));

    statuses.clear();
    Load();
    SpawnedProcess bootLoader(bootHost,
                              {BRIDGE_SIMULATOR, "--boot-loader",
                               "device=" + bootDevice + ",image=" + image + ",mac=" + kMac});
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_EQ(statuses.front(), "Waiting for Bridge...");
    EXPECT_FALSE(bootLoader.WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
}

// Load asks first when the temporary address lies outside the subnets of the main window's
// transport; No, the default answer, leaves the server idle and the bridge as it was. With no
// transport to tell, even the boot link's own subnet is asked about.
TEST_F(FirmwareUpgrade, ATemporaryAddressOutsideTheTransportsSubnetsIsAskedAbout) {
    const QString question = "Chosen static IP address will not be reachable on this PC.\nDo you wish to proceed?";
    const auto port67Free = [] { return platform::Socket::Udp().Bind(0, 67); };
    StartBridge("version=103");
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    EXPECT_EQ(QString::fromStdString(loaderWindow->Text(kResetInstruction)), kAutomatic);
    loaderWindow->SetAddress(kTemporaryAddressIp, platform::ParseIpv4("192.168.0.100"));
    Click(*loaderWindow, kLoadButton);
    EXPECT_EQ(boxes.Texts(), QStringList{question});
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Load");
    EXPECT_TRUE(port67Free());
    // A store as a marker: a restart sent before it is in the bridge's log by then.
    mainWindow->SetText(kBitRateCombo, "250");
    Click(*mainWindow, kStoreBitRateButton);
    ASSERT_TRUE(simulator->HasLogged("request " + std::string(kMac) + " flags 40 length 3 data 85 00 FA"));
    for (const auto& line : simulator->lines()) EXPECT_FALSE(line.starts_with("reset")) << line;

    core.Stop();
    boxes.seen.clear();
    Load();  // 203.0.113.50, on the boot link's subnet
    EXPECT_EQ(boxes.Texts(), QStringList{question});
    EXPECT_EQ(Status(), "Idle");
    EXPECT_TRUE(port67Free());
}

// Another program holds port 67: the status says so and the server waits. Once the port is
// free, Abort and Load serve the boot loader that has been asking all along.
TEST_F(FirmwareUpgrade, Port67HeldByAnotherProgram) {
    platform::Socket holder = platform::Socket::Udp();
    ASSERT_TRUE(holder.Bind(0, 67));  // as a DHCP server would: every device of the PC
    StartBridge("version=102,build=12");  // manual reset: the user starts the boot loader
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    Load();
    EXPECT_EQ(Status(), "Port 67 in use");
    EXPECT_EQ(qobject_cast<QPushButton*>(loaderWindow->control(kLoadButton))->text(), "Abort");
    SpawnedProcess bootLoader(bootHost, {BRIDGE_SIMULATOR, "--boot-loader",
                                         "device=" + bootDevice + ",image=" + image + ",mac=" + kMac});
    ASSERT_FALSE(bootLoader.WaitForLine("boot " + std::string(kMac) + " request").empty());

    holder.Close();
    Click(*loaderWindow, kLoadButton);  // Abort
    EXPECT_EQ(Status(), "Idle");
    statuses.clear();
    Load();
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_EQ(statuses.front(), "Waiting for Bridge...");
    EXPECT_FALSE(bootLoader.WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
}

// Every text the guide's "Using Orvanel" part puts in quotes: the names of controls,
// windows and menu items, and what the program shows.
QStringList QuotedInGuide() {
    std::ifstream file(README_FILE);
    std::stringstream text;
    text << file.rdbuf();
    QString guide = QString::fromStdString(text.str());
    const qsizetype from = guide.indexOf("## Using Orvanel"), to = guide.indexOf("## Troubleshooting");
    guide = guide.mid(from, to - from).simplified();  // a quote may run over a line end
    QStringList quoted;
    for (const auto& match : QRegularExpression("\"([^\"]+)\"").globalMatch(guide)) quoted << match.captured(1);
    return quoted;
}

// The guide's tasks, replayed in its order on the real windows with a simulated bridge:
// find, read, change, set active, upgrade. Each text the guide quotes must have been on
// screen or be a control's, window's or menu item's own text.
TEST_F(FirmwareUpgrade, TheGuidesTasksAsTheGuideTellsThem) {
    const QStringList quoted = QuotedInGuide();
    ASSERT_GT(quoted.size(), 20);
    QStringList seen;
    for (const DialogTemplate* dialog : {&MainWindowTemplate(), &LoaderTemplate()}) {
        seen << QString::fromStdString(dialog->caption);
        for (const auto& control : dialog->controls) seen << QString::fromStdString(control.text);
    }

    // Find, and read.
    StartBridge("version=103,build=815,static=198.51.100.77,switch=1,upgraded-version=104");
    seen << list()->item(0)->text();
    for (const auto* action : mainWindow->windowMenu()->actions()) seen << action->text().remove('&');
    EXPECT_EQ(mainWindow->Text(kBridgeMacEdit), kMac);
    EXPECT_EQ(mainWindow->Address(kStaticIpAddress), platform::ParseIpv4("198.51.100.77"));
    EXPECT_TRUE(mainWindow->IsChecked(kStaticIpCheck));
    Click(*mainWindow, kQueryButton);
    ASSERT_TRUE(ProcessUntil([&] { return mainWindow->Text(kFirmwareVersionEdit) == "1.03 (815)"; }));

    // Change: the list empties and fills again; the bridge shows its new value.
    mainWindow->SetText(kBitRateCombo, "250");
    Click(*mainWindow, kStoreBitRateButton);
    ASSERT_TRUE(simulator->HasLogged("request " + std::string(kMac) + " flags 40 length 3 data 85 00 FA"));
    EXPECT_EQ(mainWindow->Text(kBridgeMacEdit), "");
    bool emptied = false;  // the list box follows through posted tasks: let them run
    mainWindow->Post([&] { emptied = true; });
    ASSERT_TRUE(ProcessUntil([&] { return emptied; }));
    ASSERT_TRUE(ProcessUntil([&] { return list()->count() == 1; }));
    list()->setCurrentRow(0);
    EXPECT_EQ(mainWindow->Text(kBitRateCombo), "250");

    // Set active.
    Click(*mainWindow, kSetActiveButton);
    ASSERT_TRUE(ProcessUntil([&] { return list()->item(0)->text().endsWith(", ACTIVE"); }));
    seen << list()->item(0)->text();

    // Upgrade, automatic reset.
    ASSERT_TRUE(ProcessUntil([&] { return mainWindow->IsEnabled(kStaticIpCheck); }));
    Click(*mainWindow, kLoadFirmwareButton);
    ASSERT_TRUE(ProcessUntil([&] { return loaderWindow->isVisible(); }));
    seen << loaderWindow->windowTitle() << QString::fromStdString(loaderWindow->Text(kResetInstruction));
    Load();
    ASSERT_TRUE(UntilDone()) << statuses.join("|").toStdString();
    EXPECT_FALSE(simulator->WaitForLine("boot " + std::string(kMac) + " done 29000 bytes").empty());
    // The blocks pass faster than the loop looks: any block's status is the program's own.
    seen << statuses << "Abort" << QString::fromStdString(StatusText(Loading, 2, 57));
    // The bridge comes back with its new firmware; the statuses for one that does not, or that
    // comes back with its old firmware, are the program's own too.
    ASSERT_TRUE(ProcessUntil([&] { return Status().startsWith("Done: firmware"); }, 10s));
    seen << Status() << kNotBackText << QString::fromStdString(UpgradedText("1.03 (815)", true));
    // The manual instruction, as the guide quotes it too.
    loader.SetResetMode(ResetMode::Manual);
    seen << QString::fromStdString(loaderWindow->Text(kResetInstruction));

    for (const QString& text : quoted)
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& s) { return s.contains(text); }))
            << "the guide quotes \"" << text.toStdString() << "\", which the program does not show";
}

}  // namespace
}  // namespace orvanel
