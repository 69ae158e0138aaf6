/*
 * Starts the application against a fake toolkit and a settings store in a temporary folder, then
 * checks what the start left behind. StartUp makes the loader window first and then runs the main
 * window, and the fake cancels the main window as soon as it is initialised, so a whole run passes
 * without an event loop. The fake copies what it sees on the way, and the tests read those copies
 * once StartUp has returned. Two tests stand apart: one asks a bridge core for its interface
 * addresses without any window, the other starts the built program as a process of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "core/CanUdpLink.h"
#include "support/FakeWindow.h"
#include "loader/LoaderControls.h"
#include "support/RecordingLoader.h"
#include "app/MainWindowControls.h"
#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"
#include "support/NetLab.h"
#include "support/SpawnedProcess.h"

namespace orvanel {
namespace {

// Runs each window on a fake: initialises it, lets the test look, then cancels it. The
// loader window, made beforehand, is looked at while the main window runs.
class FakeToolkit : public Toolkit {
public:
    // Held by value, because the loader window itself may be gone by the time a test looks.
    struct LoaderSeen {
        bool windowEnabled, shown, loadEnabled;
        std::string fileName, status;
    };

    void RunModal(const DialogTemplate& dialog, DialogLogic& logic) override {
        runs.push_back(dialog.id);
        // Taken before the main window's own initialisation, so it shows the loader window as
        // StartUp prepared it. When no loader window was made, loaderSeen keeps its false and
        // empty values.
        if (loaderWindow)
            loaderSeen = {loaderWindow->windowEnabled, loaderWindow->shown,
                          loaderWindow->IsEnabled(kLoadButton), loaderWindow->Text(kFileNameEdit),
                          loaderWindow->Text(kStatusText)};
        logic.OnInitDialog(window);
        // Copied between initialisation and cancel, so that nothing done while closing can change
        // what the tests compare. The flag tells a window that was given a place from one whose
        // placement was never set.
        placementAtStart = window.placement;
        placedAtStart = window.placed;
        logic.OnCancel();
    }
    std::unique_ptr<Window> CreateModeless(const DialogTemplate& dialog, DialogLogic& logic) override {
        runs.push_back(dialog.id);
        auto created = std::make_unique<test::FakeWindow>();
        // Starting from disabled means that a test which finds Load enabled knows the program
        // enabled it.
        created->Enable(kLoadButton, false);  // as the template has it
        // The caller gets ownership of the window; only this plain pointer stays behind for
        // RunModal to look through.
        loaderWindow = created.get();
        logic.OnInitDialog(*created);
        return created;
    }
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override {
        // Answers at once instead of waiting for a user, so a message box cannot hold up a test.
        messages.push_back({text, title, icon, buttons});
        return MessageResult::Ok;
    }

    test::FakeWindow window;
    std::vector<int> runs;
    std::vector<test::FakeWindow::Message> messages;
    test::FakeWindow* loaderWindow = nullptr;  // valid while StartUp runs
    LoaderSeen loaderSeen{};
    WindowPlacement placementAtStart{};
    bool placedAtStart = false;
};

class StartUp : public testing::Test {
protected:
    ~StartUp() override { std::filesystem::remove_all(folder); }
    static std::string MakeFolder() {
        char pattern[] = "/tmp/orvanel-startup-XXXXXX";
        // mkdtemp fills in the X's within the local array, which is why it is not a const literal;
        // the returned string is a copy that outlives it.
        return mkdtemp(pattern);
    }

    // Must stay the first member: members are initialised in the order declared, and the store's
    // path is built from this folder, as the application is from the toolkit and the store.
    std::string folder = MakeFolder();
    RegistryFile store{folder + "/Orvanel.reg"};
    FakeToolkit toolkit;
    Application app{toolkit, store};
};

TEST_F(StartUp, BadCommandLineShowsOneUsageBoxAndOpensNoWindow) {
    EXPECT_FALSE(app.StartUp({"/usr/bin/orvanel", "/x", "a.kbf", "b.kbf", "/W"}));
    EXPECT_TRUE(toolkit.runs.empty());
    ASSERT_EQ(toolkit.messages.size(), 1u);
    EXPECT_EQ(toolkit.messages[0].title, "orvanel");
    EXPECT_EQ(toolkit.messages[0].text,
              "Usage: orvanel [options]\r\nOptions:\r\nfilename - Bridge firmware file (*.kbf). "
              "Must be first argument if present.\r\n/w x y - Start window at screen position "
              "(x, y)\r\n");
    EXPECT_EQ(toolkit.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(toolkit.messages[0].buttons, MessageButtons::Ok);
    // A refused command line must leave no settings file behind either.
    EXPECT_FALSE(std::filesystem::exists(folder + "/Orvanel.reg"));
}

TEST_F(StartUp, RunsTheMainWindowAtTheGivenPositionUntilItCloses) {
    EXPECT_FALSE(app.StartUp({"orvanel", "fw.kbf", "-w", "100", "50"}));
    EXPECT_TRUE(toolkit.messages.empty());
    // The loader window first: hidden, disabled, idle, with the file name and Load enabled.
    EXPECT_EQ(toolkit.runs, (std::vector<int>{133, 102}));
    EXPECT_FALSE(toolkit.loaderSeen.windowEnabled);
    EXPECT_FALSE(toolkit.loaderSeen.shown);
    EXPECT_TRUE(toolkit.loaderSeen.loadEnabled);
    EXPECT_EQ(toolkit.loaderSeen.fileName, "fw.kbf");
    EXPECT_EQ(toolkit.loaderSeen.status, "Idle");
    EXPECT_TRUE(toolkit.placedAtStart);
    EXPECT_EQ(toolkit.placementAtStart.restored.left, 100);
    EXPECT_EQ(toolkit.placementAtStart.restored.top, 50);
    // The width is checked apart from the position: a left edge of 100 and a right edge of 740
    // give 640.
    EXPECT_EQ(toolkit.placementAtStart.restored.right - 100, 640);
    EXPECT_TRUE(toolkit.window.ended);
    // The window's initial states and its menu item.
    EXPECT_EQ(toolkit.window.menu, (std::vector<std::pair<int, std::string>>{{16, "&About Orvanel..."}}));
    EXPECT_EQ(toolkit.window.lineHeights[kBridgeList], 16);
    for (int id : {kSetActiveButton, kStaticIpCheck, kStoreStaticIpButton, kBusNumberEdit, kBitRateCombo,
                   kQueryButton, kBridgeAddressIp})
        EXPECT_FALSE(toolkit.window.IsEnabled(id)) << id;
    // The position it closed at is stored.
    SettingsKey key(store);
    // Starts at zero, so 100 and 50 can only have come from the store.
    WindowPosition stored{};
    ASSERT_TRUE(ReadWindowPosition(key, stored));
    EXPECT_EQ(stored.x, 100);
    EXPECT_EQ(stored.y, 50);
}

// An absolute path begins with a slash just as the option /w does, so here the first argument must
// be taken as a file name and the later /w still as an option.
TEST_F(StartUp, AFirmwareFileGivenByItsAbsolutePathGoesToTheLoader) {
    const std::string file = folder + "/fw.kbf";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before StartUp runs.
    std::ofstream(file) << "image";
    EXPECT_FALSE(app.StartUp({"/usr/bin/orvanel", file, "/w", "100", "50"}));
    EXPECT_TRUE(toolkit.messages.empty());
    EXPECT_EQ(toolkit.runs, (std::vector<int>{133, 102}));
    EXPECT_EQ(toolkit.loaderSeen.fileName, file);
    EXPECT_TRUE(toolkit.loaderSeen.loadEnabled);
    EXPECT_EQ(toolkit.placementAtStart.restored.left, 100);
}

TEST_F(StartUp, WithoutAPositionTheWindowIsLeftForTheToolkitToCentre) {
    EXPECT_FALSE(app.StartUp({"orvanel"}));
    EXPECT_EQ(toolkit.runs, (std::vector<int>{133, 102}));
    EXPECT_FALSE(toolkit.placedAtStart);
    // Without a firmware file, Load waits for Browse.
    EXPECT_FALSE(toolkit.loaderSeen.loadEnabled);
    EXPECT_EQ(toolkit.loaderSeen.fileName, "");
}

TEST_F(StartUp, WithoutATransportClientNoInterfaceAddressIsWritten) {
    BridgeCore core(store, MakeCanUdpLink);
    std::vector<uint32_t> addresses(256, 0);
    EXPECT_EQ(core.InterfaceAddresses(addresses), 0u);
    // Compares all 256 entries, so an address written in spite of the returned count of 0 would
    // show.
    EXPECT_EQ(addresses, std::vector<uint32_t>(256, 0));
}

// The built program, in a namespace of its own and with no display to open: "--help" and
// "--version" are answered on standard output, and the program ends at once with status 0.
TEST(StartUpWithoutDisplay, AnswersHelpAndVersionOnStandardOutput) {
    test::NetLab lab;
    const test::NetNamespace& host = lab.AddHost();
    const struct {
        const char* argument;
        const char* firstLine;
    } requests[] = {{"--help", "Usage: orvanel [options]"}, {"--version", "orvanel (Orvanel) 2.03"}};
    for (const auto& request : requests) {
        // env removes the variables through which a display or a Qt platform could be found, then
        // becomes the program, so the exit status checked below is the program's own.
        test::SpawnedProcess program(host, {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                            "QT_QPA_PLATFORM", ORVANEL_PROGRAM, request.argument});
        EXPECT_EQ(program.WaitForLine(""), request.firstLine) << request.argument;
        EXPECT_EQ(program.WaitForExit(), 0) << request.argument;
    }
}

}  // namespace
}  // namespace orvanel
