// orvanel.exe as a user works with it, driven from another process through its windows' own
// messages, against the simulated bridges of the demo's network: the list with the active
// bridge's mark, a store, the About box, and a whole firmware upgrade.
//
// scripts/test-windows.sh runs it under Wine and Xvfb in the demo PC's network namespace and
// names what it needs in the environment: ORVANEL_PROGRAM (orvanel.exe), ORVANEL_FIRMWARE (the
// image that the simulated boot loader checks), ORVANEL_BRIDGES_LOG (the simulators' lines)
// and ORVANEL_TEMPORARY_ADDRESS (a free address of the boot loader's link). The tests share
// one running program and run in the order written.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindowControls.h"
#include "loader/LoaderControls.h"
#include "platform/Utf16.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using platform::Utf16;
using platform::Utf8;

constexpr const char* kMainTitle = "Velmora CAN-Ethernet Bridge Configuration";
constexpr const char* kAboutTitle = "About Orvanel";
// A program that takes longer than this to answer a message counts as frozen.
constexpr UINT kAnswerMs = 5000;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Polls the condition every 50 ms until it holds or the bound runs out.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs,
                             &answer))
        ADD_FAILURE() << "the program did not answer message " << message;
    return static_cast<LRESULT>(answer);
}

std::string TextOf(HWND window) {
    std::wstring text(Ask(window, WM_GETTEXTLENGTH) + 1, L'\0');
    text.resize(Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    return Utf8(text);
}

// The running program: its top-level windows found by title, its controls driven as a user
// would, each command posted so that a message box it opens does not hold the driver.
class RunningProgram {
public:
    void Start(const std::string& program, const std::string& firmware) {
        std::wstring commandLine = Utf16("\"" + program + "\" \"" + firmware + "\"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process_))
            << "cannot start " << program << ": error " << GetLastError();
    }
    ~RunningProgram() {
        if (process_.hProcess == nullptr) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    // The program's visible top-level window with this title, or none.
    HWND Window(const std::string& title) const {
        struct Search {
            DWORD processId;
            std::wstring title;
            HWND found;
        } search{process_.dwProcessId, Utf16(title), nullptr};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto& search = *reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t text[256] = {};
                GetWindowTextW(window, text, 256);
                if (owner != search.processId || !IsWindowVisible(window) ||
                    search.title != text)
                    return TRUE;
                search.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    HWND WaitForWindow(const std::string& title, std::chrono::milliseconds bound = 10s) const {
        HWND window = nullptr;
        WaitUntil([&] { return (window = Window(title)) != nullptr; }, bound);
        return window;
    }

    bool Ended(std::chrono::milliseconds bound, DWORD& status) const {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(bound.count())) != 0)
            return false;
        return GetExitCodeProcess(process_.hProcess, &status);
    }

private:
    PROCESS_INFORMATION process_{};
};

std::string ControlText(HWND dialog, int id) {
    return TextOf(GetDlgItem(dialog, id));
}

std::vector<std::string> Lines(HWND dialog, int id) {
    const HWND list = GetDlgItem(dialog, id);
    std::vector<std::string> lines;
    const LRESULT count = Ask(list, LB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring line(Ask(list, LB_GETTEXTLEN, i) + 1, L'\0');
        line.resize(Ask(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data())));
        lines.push_back(Utf8(line));
    }
    return lines;
}

// A click as the button itself reports it to its dialog.
void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Selects the list's line that begins with the text, as a click on it would; false when the
// list has no such line.
bool SelectLine(HWND dialog, int id, const std::string& text) {
    const std::vector<std::string> lines = Lines(dialog, id);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.starts_with(text); });
    if (line == lines.end()) return false;
    const HWND list = GetDlgItem(dialog, id);
    Ask(list, LB_SETCURSEL, line - lines.begin());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    return true;
}

// The texts of the window's static controls, in their order.
std::vector<std::string> StaticTexts(HWND dialog) {
    std::vector<std::string> texts;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM parameter) -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (_wcsicmp(name, L"Static") == 0)
                reinterpret_cast<std::vector<std::string>*>(parameter)->push_back(TextOf(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// How many of the simulators' lines so far are this one.
int LoggedTimes(const std::string& line) {
    std::ifstream log(Environment("ORVANEL_BRIDGES_LOG"));
    int times = 0;
    for (std::string logged; std::getline(log, logged);) times += logged == line;
    return times;
}

// A DWORD or QWORD of the program's settings, as a number; "(none)" without it.
std::string RegistryNumber(const wchar_t* name) {
    unsigned long long value = 0;  // a DWORD fills its low half
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Velmora\\Orvanel", name,
                     RRF_RT_REG_DWORD | RRF_RT_REG_QWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return "(none)";
    return std::to_string(value);
}

class Program : public testing::Test {
protected:
    static void SetUpTestSuite() {
        program = new RunningProgram;
        program->Start(Environment("ORVANEL_PROGRAM"), Environment("ORVANEL_FIRMWARE"));
        main = program->WaitForWindow(kMainTitle, 30s);
    }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(main, nullptr) << "the main window did not show";
    }
    // Selects the bridge and waits until its static address, read from it, is shown: the
    // check box beside it is enabled only by the bridge's answer.
    static void ChooseBridge(const std::string& mac) {
        ASSERT_TRUE(WaitUntil([&] { return SelectLine(main, kBridgeList, "MAC: " + mac); }));
        ASSERT_TRUE(WaitUntil([&] {
            return ControlText(main, kBridgeMacEdit) == mac &&
                   IsWindowEnabled(GetDlgItem(main, kStaticIpCheck));
        })) << "the fields show " << ControlText(main, kBridgeMacEdit);
    }

    static RunningProgram* program;
    static HWND main;
};

RunningProgram* Program::program = nullptr;
HWND Program::main = nullptr;

TEST_F(Program, ListsTheBridgesAndMarksTheOneMadeActive) {
    const std::vector<std::string> bridges = {
        "MAC: 02-56-4C-00-01-01", "MAC: 02-56-4C-00-01-02", "MAC: 02-56-4C-00-01-03",
        "MAC: 02-56-4C-00-02-01", "MAC: 02-56-4C-00-02-02"};
    // Whichever bridge was active before the program started carries the mark until then.
    const auto unmarked = [] {
        std::vector<std::string> lines = Lines(main, kBridgeList);
        for (std::string& line : lines) line = line.substr(0, line.find(','));
        return lines;
    };
    EXPECT_TRUE(WaitUntil([&] { return unmarked() == bridges; }));

    ChooseBridge("02-56-4C-00-02-02");
    Click(main, kSetActiveButton);
    std::vector<std::string> marked = bridges;
    marked[4] += ", ACTIVE";
    EXPECT_TRUE(WaitUntil([&] { return Lines(main, kBridgeList) == marked; }))
        << Lines(main, kBridgeList).back();
    // Where the PC's other CAN software reads it: the bridge's port and bus identifier.
    EXPECT_EQ(RegistryNumber(L"port"), "4876");
    EXPECT_EQ(RegistryNumber(L"busId"), std::to_string(0x0056656CFDD60005ull));
}

TEST_F(Program, StoresABitRateThatTheBridgeThenReports) {
    ChooseBridge("02-56-4C-00-02-01");
    EXPECT_EQ(ControlText(main, kBitRateCombo), "125");
    Ask(GetDlgItem(main, kBitRateCombo), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"250"));
    Click(main, kStoreBitRateButton);
    // 250 kbit/s as the bridge's store request carries it.
    EXPECT_TRUE(WaitUntil([] {
        return LoggedTimes("request 02-56-4C-00-02-01 flags 40 length 3 data 85 00 FA") == 1;
    }));
    // The list is heard anew after a store; the bridge chosen again reports the new rate.
    ASSERT_TRUE(WaitUntil([] { return ControlText(main, kBridgeMacEdit).empty(); }));
    ChooseBridge("02-56-4C-00-02-01");
    EXPECT_EQ(ControlText(main, kBitRateCombo), "250");
}

TEST_F(Program, ShowsTheAboutBoxFromTheWindowMenu) {
    PostMessageW(main, WM_SYSCOMMAND, kAboutCommand, 0);
    const HWND about = program->WaitForWindow(kAboutTitle);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(StaticTexts(about),
              (std::vector<std::string>{"", "Orvanel Version 2.03", "Copyright (C) 2026 Velmora"}));
    Click(about, kAboutOkButton);
    EXPECT_TRUE(WaitUntil([] { return program->Window(kAboutTitle) == nullptr; }));
}

TEST_F(Program, LoadsFirmwareIntoTheChosenBridgeUntilItComesBack) {
    const std::string mac = "02-56-4C-00-01-03";
    const std::string verified = "boot " + mac + " done 65536 bytes";
    const int verifiedBefore = LoggedTimes(verified);
    ChooseBridge(mac);
    Click(main, kLoadFirmwareButton);
    // The loader shows once the bridge has told its firmware, which decides how it is reset.
    const HWND loader = program->WaitForWindow(kLoaderTitle);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(ControlText(main, kFirmwareVersionEdit), "1.03 (1)");
    EXPECT_TRUE(IsWindowEnabled(loader));
    EXPECT_EQ(ControlText(loader, kFileNameEdit), Environment("ORVANEL_FIRMWARE"));
    EXPECT_EQ(ControlText(loader, kResetInstruction),
              "Press and hold the button on the CAN-Ethernet Bridge whilst clicking the Load "
              "button below");

    const std::string temporary = Environment("ORVANEL_TEMPORARY_ADDRESS");
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(std::sscanf(temporary.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << temporary;
    Ask(GetDlgItem(loader, kTemporaryAddressIp), IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
    Click(loader, kLoadButton);
    EXPECT_TRUE(WaitUntil([&] { return ControlText(loader, kStatusText).starts_with("Done: "); },
                          60s))
        << ControlText(loader, kStatusText);
    // The simulated bridge comes back with the firmware that it ran before.
    EXPECT_EQ(ControlText(loader, kStatusText), "Done: firmware 1.03 (1), unchanged");
    EXPECT_EQ(ControlText(loader, kLoadButton), "Load");
    EXPECT_EQ(LoggedTimes(verified), verifiedBefore + 1);

    Click(loader, kCloseButton);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(loader); }));
}

TEST_F(Program, EndsWhenItsWindowIsClosed) {
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD status = 1;
    EXPECT_TRUE(program->Ended(10s, status));
    EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace orvanel
