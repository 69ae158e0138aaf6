#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "loader/LoaderWindow.h"
#include "support/FakeBridgeLink.h"
#include "support/FakeWindow.h"
#include "support/MemorySettings.h"
#include "platform/Ipv4.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "platform/Socket.h"
#include "WindowHarness.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The bridge chosen for the upgrade, as its heartbeat carries its MAC, and its address.
constexpr uint64_t kTargetMac = 0x00AABBCCDDEEFF;
const uint32_t kTargetAddress = *platform::ParseIpv4("127.0.0.9");

// True when a socket without SO_REUSEADDR can take port 67, that is when the server holds
// no BOOTP socket.
bool Port67Free() {
    return platform::Socket::Udp().Bind(0, 67);
}

// The real loader window, created hidden as start-up creates it.
class LoaderWindow : public testing::Test {
protected:
    ~LoaderWindow() override { fs::remove_all(folder); }
    // The bridges as the loader sees them through the core: the one interface of the tests'
    // namespace, 127.0.0.2/8, and the target bridge heard on it.
    void Create() {
        window = std::make_unique<QtDialog>(LoaderTemplate(), loader);
        window->Initialize();
        bridges.interfaceAddress = *platform::ParseIpv4("127.0.0.2");
        bridges.subnetMask = *platform::ParseIpv4("255.0.0.0");
        core.Start([](BridgeEvent) {});
        bridges.Heartbeat(kTargetMac, kTargetAddress);
        loader.SetCore(core);
    }
    // The addresses that restart commands went to.
    std::vector<uint32_t> Restarted() const {
        std::vector<uint32_t> addresses;
        for (const auto& sent : bridges.sent)
            if (sent.frame.length() == 1 && sent.frame.data()[0] == 0x98) addresses.push_back(sent.address);
        return addresses;
    }
    std::string File(const std::string& name, size_t size) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, '\x5A');
        return path;
    }
    QString Status() const { return qobject_cast<QLabel*>(window->control(kStatusText))->text(); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(window->control(id)); }
    QProgressBar* Progress() const { return qobject_cast<QProgressBar*>(window->control(kProgressBar)); }
    // Answers the next open-file dialog with a file, or cancels it for an empty path.
    void AnswerFileDialog(const QString& path) {
        QTimer::singleShot(0, [this, path] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            filters = dialog->nameFilters();
            if (path.isEmpty()) return dialog->reject();
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    std::string folder = MakeFolder();
    FakeBridges bridges;
    MemorySettings settings;
    BridgeCore core{settings, bridges.Factory()};
    orvanel::LoaderWindow loader;
    std::unique_ptr<QtDialog> window;
    QStringList filters;
};

TEST_F(LoaderWindow, IsCreatedHiddenAndIdleWithEveryControl) {
    Create();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "VELMORA CAN Bridge Boot Loader");
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(window->Address(kTemporaryAddressIp), platform::ParseIpv4("192.168.0.100"));
    EXPECT_EQ(window->Text(kFileNameEdit), "");
    EXPECT_FALSE(Button(kLoadButton)->isEnabled());
    EXPECT_EQ(Button(kLoadButton)->text(), "Load");
    EXPECT_TRUE(Button(kBrowseButton)->isEnabled());
    EXPECT_TRUE(Button(kCloseButton)->isDefault());
    EXPECT_EQ(Progress()->value(), 0);
    QStringList texts;
    for (auto* label : window->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Select an image file to load into the selected CAN-Ethernet Bridge"));
    EXPECT_TRUE(texts.contains("Set the temporary IP Address the bridge should use whilst being programmed"));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    for (auto* action : window->windowMenu()->actions()) EXPECT_NE(action->text(), "Mi&nimize");
    // Close, Browse, Load, the address and the file name take the focus in that order.
    const auto [chain, tabStops] = FocusChain(*window, LoaderTemplate());
    EXPECT_EQ(chain, (std::vector<int>{kCloseButton, kBrowseButton, kLoadButton, kTemporaryAddressIp, kFileNameEdit}));
    EXPECT_EQ(chain, tabStops);
}

TEST_F(LoaderWindow, AFileFromTheCommandLineIsShownAndCanBeLoaded) {
    loader.SetFirmwareFile("/tmp/some image.kbf");
    Create();
    EXPECT_EQ(window->Text(kFileNameEdit), "/tmp/some image.kbf");
    EXPECT_TRUE(Button(kLoadButton)->isEnabled());
}

TEST_F(LoaderWindow, BrowseEnablesLoadEvenWhenCancelledAndShowsTheStoredName) {
    Create();
    window->SetText(kFileNameEdit, "typed but not loaded");
    AnswerFileDialog("");
    QTest::mouseClick(Button(kBrowseButton), Qt::LeftButton);
    EXPECT_EQ(filters, QStringList({"KBF Code File (*.kbf)", "All files (*)"}));
    EXPECT_TRUE(Button(kLoadButton)->isEnabled());
    EXPECT_EQ(window->Text(kFileNameEdit), "");

    const std::string image = File("any name.bin", 10);  // any extension is taken
    AnswerFileDialog(QString::fromStdString(image));
    QTest::mouseClick(Button(kBrowseButton), Qt::LeftButton);
    EXPECT_EQ(window->Text(kFileNameEdit), image);
}

TEST_F(LoaderWindow, ShowsCentredOverItsOwnerWithTheInstructionOfItsMode) {
    Create();
    FakeWindow owner;
    owner.placement = {false, {200, 100, 840, 400}};
    loader.SetResetMode(ResetMode::Automatic);
    loader.ShowOver(owner);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isEnabled());
    // Centred as the window measured before it was shown; its frame may add a few pixels.
    const WindowRect r = window->Placement().restored;
    EXPECT_NEAR((r.left + r.right) / 2, 520, 4);
    EXPECT_NEAR((r.top + r.bottom) / 2, 250, 4);
    EXPECT_EQ(window->Text(kResetInstruction),
              "Press and hold the button on the CAN-Ethernet Bridge whilst clicking the Load button below");
    loader.SetResetMode(ResetMode::Manual);
    EXPECT_EQ(window->Text(kResetInstruction),
              "Click the Load button below. Then press and hold the button on the CAN-Ethernet Bridge "
              "whilst cycling its power");
}

// Files that give no image: the status says why, the server opens nothing and the bridge is
// not restarted.
struct RefusedFileCase {
    const char* name;
    const char* fileName;
    std::optional<size_t> size;  // none: the file does not exist
    const char* status;
};

void PrintTo(const RefusedFileCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFiles : public LoaderWindow, public testing::WithParamInterface<RefusedFileCase> {};

TEST_P(RefusedFiles, AreNamedInTheStatusAndStartNothing) {
    const auto& c = GetParam();
    const std::string name = c.fileName;
    loader.SetFirmwareFile(c.size ? File(name, *c.size) : name.empty() ? name : folder + "/" + name);
    Create();
    loader.SetTargetBridge(kTargetAddress, kTargetMac);
    loader.SetResetMode(ResetMode::Automatic);
    QTest::mouseClick(Button(kLoadButton), Qt::LeftButton);
    EXPECT_EQ(Status().toStdString(), c.status);
    EXPECT_EQ(Button(kLoadButton)->text(), "Load");
    EXPECT_TRUE(Port67Free());
    EXPECT_TRUE(Restarted().empty());  // no restart without a server waiting
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    testing::Values(RefusedFileCase{"NoneChosen", "", std::nullopt, "No file chosen"},
                    RefusedFileCase{"Missing", "missing.kbf", std::nullopt, "Cannot open missing.kbf"},
                    RefusedFileCase{"Empty", "empty.kbf", 0, "Invalid Image..."},
                    RefusedFileCase{"OneByteTooLong", "long.kbf", 262145, "Size 262145, max 262144"}),
    [](const auto& info) { return std::string(info.param.name); });

// A temporary address outside the PC's subnets is asked about first, with No as the default;
// No leaves the server idle, Yes goes on.
struct TemporaryAddressCase {
    const char* name;
    const char* address;
    std::optional<QMessageBox::StandardButton> answer;  // none: no question is asked
    bool serves;
};

void PrintTo(const TemporaryAddressCase& c, std::ostream* out) {
    *out << c.name;
}

class TemporaryAddresses : public LoaderWindow,
                           public testing::WithParamInterface<TemporaryAddressCase> {};

TEST_P(TemporaryAddresses, OutsideThePcsSubnetsAreAskedAbout) {
    const auto& c = GetParam();
    loader.SetFirmwareFile(File("image.kbf", 1000));
    Create();
    loader.SetTargetBridge(kTargetAddress, kTargetMac);
    loader.SetResetMode(ResetMode::Automatic);
    window->SetAddress(kTemporaryAddressIp, platform::ParseIpv4(c.address));
    MessageBoxes boxes;
    if (c.answer) boxes.answers.push_back(*c.answer);
    QTest::mouseClick(Button(kLoadButton), Qt::LeftButton);
    if (c.answer) {
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].text,
                  "Chosen static IP address will not be reachable on this PC.\nDo you wish to proceed?");
        EXPECT_EQ(boxes.seen[0].title, "VELMORA CAN Bridge Boot Loader");
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    } else {
        EXPECT_TRUE(boxes.seen.empty()) << boxes.Texts().join("|").toStdString();
    }
    EXPECT_EQ(Status().toStdString(), c.serves ? "Waiting for Bridge..." : "Idle");
    EXPECT_EQ(Button(kLoadButton)->text().toStdString(), c.serves ? "Abort" : "Load");
    EXPECT_EQ(Port67Free(), !c.serves);
    EXPECT_EQ(Restarted(), c.serves ? std::vector<uint32_t>{kTargetAddress} : std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, TemporaryAddresses,
    testing::Values(TemporaryAddressCase{"OnTheSubnet", "127.0.0.9", std::nullopt, true},
                    TemporaryAddressCase{"OutsideAnsweredNo", "192.168.0.100", QMessageBox::No, false},
                    TemporaryAddressCase{"OutsideAnsweredYes", "192.168.0.100", QMessageBox::Yes, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Load starts the server and then, in automatic mode, has the chosen bridge restarted; the
// same button aborts. Close stops the server and hides the window, which shows idle again.
// Left on the monitor beside the primary one, the window still opens over its owner there.
TEST_F(LoaderWindow, ShowsOverItsOwnerAfterBeingOnAnotherMonitor) {
    Create();
    window->show();
    window->move(-1000, 100);
    ASSERT_TRUE(ProcessUntil([&] { return window->screen() != QApplication::primaryScreen(); }));
    window->hide();
    FakeWindow owner;
    owner.placement = {false, {200, 100, 840, 400}};
    loader.ShowOver(owner);
    // On the desktop, where the owner is: the primary screen's work area starts at its origin.
    const QPoint centre = window->frameGeometry().center() -
                          QApplication::primaryScreen()->availableGeometry().topLeft();
    EXPECT_NEAR(centre.x(), 520, 4);
    EXPECT_NEAR(centre.y(), 250, 4);
}

TEST_F(LoaderWindow, LoadAbortAndClose) {
    loader.SetFirmwareFile(File("image.kbf", 1000));
    Create();
    FakeWindow owner;
    loader.SetTargetBridge(kTargetAddress, kTargetMac);
    loader.SetResetMode(ResetMode::Automatic);
    loader.ShowOver(owner);
    auto* tick = window->findChild<QTimer*>("timer 3");
    ASSERT_TRUE(tick && tick->isActive());  // the server's tick runs while the window is shown
    EXPECT_EQ(tick->interval(), 20);
    QTest::mouseClick(Button(kLoadButton), Qt::LeftButton);
    EXPECT_EQ(Status(), "Waiting for Bridge...");
    EXPECT_EQ(Button(kLoadButton)->text(), "Abort");
    EXPECT_EQ(Restarted(), std::vector<uint32_t>{kTargetAddress});
    EXPECT_EQ(window->Address(kTemporaryAddressIp), platform::ParseIpv4("127.0.0.9"));

    QTest::mouseClick(Button(kLoadButton), Qt::LeftButton);
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(Button(kLoadButton)->text(), "Load");
    EXPECT_EQ(Progress()->value(), 0);

    // Manual mode sends nothing.
    loader.SetResetMode(ResetMode::Manual);
    QTest::mouseClick(Button(kLoadButton), Qt::LeftButton);
    EXPECT_EQ(Status(), "Waiting for Bridge...");
    EXPECT_EQ(Restarted().size(), 1u);

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(tick->isActive());
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(Button(kLoadButton)->text(), "Load");
    loader.ShowOver(owner);
    EXPECT_EQ(Status(), "Idle");
    EXPECT_EQ(window->Text(kFileNameEdit), folder + "/image.kbf");
}

// The guide's upgrade step as a user follows it: Tab into the proposed address, which selects
// its first octet, and type the temporary address the guide gives, whole.
TEST_F(LoaderWindow, TheGuidesTemporaryAddressTypedWholeLandsAsWritten) {
    std::ifstream file(README_FILE);
    std::stringstream guide;
    guide << file.rdbuf();
    const auto step = QRegularExpression(R"(type (\S+) as the temporary IP address)")
                          .match(QString::fromStdString(guide.str()).simplified());
    ASSERT_TRUE(step.hasMatch());
    const QString typed = step.captured(1);

    Create();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Button(kBrowseButton)->setFocus();
    QTest::keyClick(Button(kBrowseButton), Qt::Key_Tab);  // past the disabled Load button
    ASSERT_TRUE(window->control(kTemporaryAddressIp)->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(nullptr, typed);  // each key to the focused octet, as a keyboard's
    EXPECT_EQ(window->Address(kTemporaryAddressIp), platform::ParseIpv4(typed.toStdString()));
    EXPECT_EQ(typed, "203.0.113.130");
}

}  // namespace
}  // namespace orvanel
