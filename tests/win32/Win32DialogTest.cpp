/*
 * Drives Win32Dialog and Win32Toolkit with real windows on the test's own thread and compares what
 * the Window interface reports with what the native controls answer. A recording logic takes the
 * place of the application's and notes the callbacks it gets. Posted messages, tasks and timers
 * are handled only while the thread runs messages, so tests process the queue before they check
 * such effects. Calls that block in a modal loop are answered by a second thread, which is started
 * before the call and joined after it.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <winsock2.h>

#include <commctrl.h>
#include <dlgs.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DialogTemplates.h"
#include "app/MainWindowControls.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "win32/FileDialog.h"
#include "win32/Resources.h"
#include "platform/Utf16.h"
#include "win32/Win32Dialog.h"
#include "win32/Win32Toolkit.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Runs this thread's messages until the condition holds or the bound runs out.
template <typename Condition>
bool ProcessUntil(Condition condition, std::chrono::milliseconds bound = 5s) {
    // The deadline is fixed once, so a steady flow of messages does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before the cast below, where a negative remainder would turn into a very long
        // unsigned wait.
        if (left.count() <= 0) return false;
        // Sleeps until input arrives or the time is up. The wait reports only input that is new
        // since the queue was last looked at, so the loop below has to empty the queue; a message
        // left in it would not wake the next wait.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Makes character messages out of key messages. Dialog keys such as Tab and Escape get
            // no special treatment in this loop.
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// What reaches the logic.
struct RecordingLogic : DialogLogic {
    void OnInitDialog(Window&) override { ++initialized; }
    void OnCommand(int id) override { commands.push_back(id); }
    void OnTimer(int id) override { timers.push_back(id); }
    void OnCancel() override { ++cancels; }
    void OnMenuCommand(int command) override { menuCommands.push_back(command); }
    void OnShowWindow(bool shown) override { shows.push_back(shown); }

    // Counts and lists rather than flags, so that a callback that comes twice or out of order is
    // noticed.
    int initialized = 0;
    int cancels = 0;
    std::vector<int> commands, timers, menuCommands;
    std::vector<bool> shows;
};

std::wstring WindowText(HWND window) {
    // Text beyond 511 characters comes back cut, as the last place is the terminator's.
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Kinds that differ only in style share a window class: push buttons, check boxes and group boxes
// are all "Button". The test compares the names exactly, including upper and lower case.
const wchar_t* NativeClass(ControlKind kind) {
    switch (kind) {
        case ControlKind::ListBox:
            return L"ListBox";
        case ControlKind::Edit:
            return L"Edit";
        case ControlKind::Ipv4Address:
            return WC_IPADDRESSW;
        case ControlKind::ComboBox:
            return L"ComboBox";
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
        case ControlKind::GroupBox:
            return L"Button";
        case ControlKind::StaticText:
        case ControlKind::Icon:
            return L"Static";
        case ControlKind::ProgressBar:
            return PROGRESS_CLASSW;
    }
    // Reached only by a value outside the cases above; no window class has an empty name, so the
    // comparison then fails.
    return L"";
}

// The control's frame in the dialog's client pixels.
RECT PlaceOf(HWND control, HWND dialog) {
    RECT place;
    GetWindowRect(control, &place);
    // A null source window means screen coordinates, and the count of 2 converts both corners of
    // the rectangle.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// As the dialog manager places a control: its origin and its size each converted on their own.
RECT DialogUnitsToPixels(HWND dialog, int x, int y, int width, int height) {
    // Width and height travel in the right and bottom fields and are added to the origin only
    // after conversion, because rounding makes a difference. If 4 units measure 6 pixels, x 1 and
    // width 1 become 2 each and the edge lies at 4, whereas 2 units converted at once give 3.
    RECT units{x, y, width, height};
    MapDialogRect(dialog, &units);
    return {units.left, units.top, units.left + units.right, units.top + units.bottom};
}

// The width of a label's text on one line, in its font.
int TextWidth(HWND label) {
    const HDC dc = GetDC(label);
    // A fresh device context has the system font selected, so the label's own is selected for
    // measuring and the old one put back before the release.
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT text{};
    // With DT_CALCRECT nothing is drawn; the rectangle grows from zero to the size of the text, so
    // its right edge is the width.
    DrawTextW(dc, WindowText(label).c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, oldFont);
    ReleaseDC(label, dc);
    return text.right;
}

// A one-line label keeps its template place on its anchored side (the right for a
// right-aligned one, else the left), and is as wide as its place or its whole text.
void ExpectFittedLabel(HWND label, const RECT& place, const RECT& templatePlace,
                       bool rightAligned) {
    if (rightAligned)
        EXPECT_EQ(place.right, templatePlace.right);
    else
        EXPECT_EQ(place.left, templatePlace.left);
    RECT client;
    GetClientRect(label, &client);
    EXPECT_GE(client.right, TextWidth(label)) << "the text is cut";
    // Two widths are accepted. With a place 100 pixels wide, a text of 80 leaves the label at 100
    // and a text of 130 makes it 130; a label of 110 for the text of 80 would fail.
    EXPECT_TRUE(place.right - place.left == templatePlace.right - templatePlace.left ||
                client.right == TextWidth(label))
        << "the label grew beyond its text";
}

struct TemplateCase {
    const char* name;
    // A function rather than the template itself, so the template is fetched when the test runs
    // and not while the cases are registered.
    const DialogTemplate& (*dialog)();
};

class TemplatePlaces : public testing::TestWithParam<TemplateCase> {};

// Compared in dialog units as the dialog's own font measures them: Wine's stand-in for the
// dialog font is not Windows' size.
TEST_P(TemplatePlaces, HoldEveryControlAtItsPlaceWithItsTextAndStyle) {
    const DialogTemplate& dialog = GetParam().dialog();
    RecordingLogic logic;
    Win32Dialog window(dialog, logic);
    const HWND hwnd = window.handle();
    EXPECT_EQ(platform::Utf8(WindowText(hwnd)), dialog.caption);
    RECT client;
    GetClientRect(hwnd, &client);
    // Measured from the origin, right and bottom are the converted width and height, directly
    // comparable with a client rectangle, which starts at 0, 0 too.
    const RECT size = DialogUnitsToPixels(hwnd, 0, 0, dialog.width, dialog.height);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    EXPECT_EQ((GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZEBOX) != 0, dialog.minimizeBox);

    // The dialog's children are walked side by side with the template's controls, so their order
    // is checked as well, and with it the order in which Tab visits them.
    HWND child = GetWindow(hwnd, GW_CHILD);
    for (const ControlTemplate& c : dialog.controls) {
        // Adds the control to each failure message below, since the same checks run for every
        // control of the template.
        SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        EXPECT_EQ(ClassName(child), NativeClass(c.kind));
        const RECT place = PlaceOf(child, hwnd);
        const RECT expected = DialogUnitsToPixels(hwnd, c.x, c.y, c.width, c.height);
        EXPECT_EQ(place.top, expected.top);
        // One-line texts may be wider than their template place, so they have a check of their
        // own; the other controls must match both edges.
        if (IsOneLineText(c)) {
            ExpectFittedLabel(child, place, expected, c.style & kRightAligned);
        } else {
            EXPECT_EQ(place.left, expected.left);
            EXPECT_EQ(place.right, expected.right);
        }
        // A combo box's field is as high as its font needs; the template height is its list's.
        if (c.kind != ControlKind::ComboBox) {
            EXPECT_EQ(place.bottom, expected.bottom);
        }
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        EXPECT_EQ((style & WS_VISIBLE) != 0, !(c.style & kHidden));
        EXPECT_EQ((style & WS_TABSTOP) != 0, (c.style & kTabStop) != 0);
        EXPECT_EQ(IsWindowEnabled(child) != 0, !(c.style & kDisabled));
        // A new address field is blank, which the window interface reports as no address and an
        // empty text, whatever the template says. Progress bars are left out of the text
        // comparison.
        if (c.kind == ControlKind::Ipv4Address) {
            EXPECT_EQ(window.Address(c.id), std::nullopt);
            EXPECT_EQ(window.Text(c.id), "");
        } else if (c.kind != ControlKind::ProgressBar) {
            EXPECT_EQ(platform::Utf8(WindowText(child)), c.text);
            // The window interface finds a control by its identifier, so one with kNoId is checked
            // through its handle alone.
            if (c.id != kNoId) {
                EXPECT_EQ(window.Text(c.id), c.text);
            }
        }
        if (c.kind == ControlKind::Icon) {
            EXPECT_NE(SendMessageW(child, STM_GETICON, 0, 0), 0);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    // The loop moves on after each control, so a null handle here means that both lists ended
    // together.
    EXPECT_EQ(child, nullptr) << "a control beyond the template's";
}

// The last argument turns the case's name into the test's suffix, for which GoogleTest takes only
// letters, digits and underscores. The same holds for the other named suites here.
INSTANTIATE_TEST_SUITE_P(Templates, TemplatePlaces,
                         testing::Values(TemplateCase{"MainWindow", MainWindowTemplate},
                                         TemplateCase{"Loader", LoaderTemplate},
                                         TemplateCase{"AboutBox", AboutBoxTemplate}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main window, as the logic sees it.
class MainWindowTest : public testing::Test {
protected:
    // The order of these members matters: the window is given the logic when it is built, and
    // being declared later it is destroyed first, so the logic is still there for callbacks from
    // the closing window. The handle is read from the finished window.
    RecordingLogic logic;
    Win32Dialog window{MainWindowTemplate(), logic};
    HWND hwnd = window.handle();
};

struct AddressCase {
    const char* name;
    std::optional<uint32_t> address;  // network byte order
    std::string text;
    int firstOctet;  // as the control holds it
};

class AddressFields : public MainWindowTest, public testing::WithParamInterface<AddressCase> {};

// The blank state is not 0.0.0.0, and the octets land in the control in dotted order.
TEST_P(AddressFields, HoldWhatWasSetBlankIncluded) {
    const AddressCase& c = GetParam();
    // The field is first put in the opposite state, an address before the blank case and blank
    // before the others, so that the call under test has something to change.
    window.SetAddress(kStaticIpAddress,
                      c.address ? std::nullopt : std::optional<uint32_t>(0x01020304));
    window.SetAddress(kStaticIpAddress, c.address);
    EXPECT_EQ(window.Address(kStaticIpAddress), c.address);
    EXPECT_EQ(window.Text(kStaticIpAddress), c.text);
    EXPECT_EQ(SendDlgItemMessageW(hwnd, kStaticIpAddress, IPM_ISBLANK, 0, 0) != 0, !c.address);
    DWORD held = 0;
    SendDlgItemMessageW(hwnd, kStaticIpAddress, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&held));
    EXPECT_EQ(FIRST_IPADDRESS(held), c.firstOctet);
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressFields,
                         testing::Values(AddressCase{"Blank", std::nullopt, "", 0},
                                         AddressCase{"AllZero", 0, "0.0.0.0", 0},
                                         AddressCase{"Dotted", 0x8271'00CB, "203.0.113.130", 203},
                                         AddressCase{"Broadcast", 0xFFFF'FFFF, "255.255.255.255",
                                                     255}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the lines back through the window interface, for list boxes and combo boxes alike.
std::vector<std::string> Lines(const Window& window, int id) {
    std::vector<std::string> lines;
    for (int i = 0; i < window.LineCount(id); ++i) lines.push_back(window.LineText(id, i));
    return lines;
}

TEST_F(MainWindowTest, ListBoxLinesGoWhereTheyAreInsertedAndCanBeSelected) {
    ASSERT_EQ(GetDpiForWindow(hwnd), 96u) << "the logic's pixels are at 96 DPI, as here";
    window.SetLineHeight(kBridgeList, 16);
    EXPECT_EQ(SendDlgItemMessageW(hwnd, kBridgeList, LB_GETITEMHEIGHT, 0, 0), 16);
    // Index -1 appends and 0 puts the line in front, so the lines ending in 03, 01 and 00 end up
    // in the order 00, 03, 01. Deleting index 1 then removes 03.
    window.InsertLine(kBridgeList, -1, "MAC: 02-56-4C-00-01-03");
    window.InsertLine(kBridgeList, -1, "MAC: 02-56-4C-00-01-01, ACTIVE");
    window.InsertLine(kBridgeList, 0, "MAC: 02-56-4C-00-01-00");
    EXPECT_EQ(Lines(window, kBridgeList),
              (std::vector<std::string>{"MAC: 02-56-4C-00-01-00", "MAC: 02-56-4C-00-01-03",
                                        "MAC: 02-56-4C-00-01-01, ACTIVE"}));
    window.DeleteLine(kBridgeList, 1);
    EXPECT_EQ(
        Lines(window, kBridgeList),
        (std::vector<std::string>{"MAC: 02-56-4C-00-01-00", "MAC: 02-56-4C-00-01-01, ACTIVE"}));
    // -1 stands for no selection in both directions: it is reported while nothing is selected, and
    // selecting it clears the choice.
    EXPECT_EQ(window.Selection(kBridgeList), -1);
    window.Select(kBridgeList, 1);
    EXPECT_EQ(window.Selection(kBridgeList), 1);
    window.Select(kBridgeList, -1);
    EXPECT_EQ(window.Selection(kBridgeList), -1);
}

TEST_F(MainWindowTest, SortedListBoxSortsItsLines) {
    // A Win32 list box sorts lines that are added but not lines that are inserted at an index, so
    // -1 has to reach the control as an add.
    for (const char* line : {"02-56-4C-00-01-03", "02-56-4C-00-01-01", "02-56-4C-00-01-02"})
        window.InsertLine(kHiddenSortedList, -1, line);
    EXPECT_EQ(
        Lines(window, kHiddenSortedList),
        (std::vector<std::string>{"02-56-4C-00-01-01", "02-56-4C-00-01-02", "02-56-4C-00-01-03"}));
}

TEST_F(MainWindowTest, ComboBoxOffersTheTemplatesItemsAndShowsTheSelectedOne) {
    EXPECT_EQ(Lines(window, kBitRateCombo),
              (std::vector<std::string>{"50", "100", "125", "250", "500", "1000"}));
    EXPECT_EQ(window.Selection(kBitRateCombo), -1);
    window.Select(kBitRateCombo, 4);
    EXPECT_EQ(window.Text(kBitRateCombo), "500");
    window.Select(kBitRateCombo, -1);
    EXPECT_EQ(window.Text(kBitRateCombo), "");
    // The field takes a text that is none of the listed items.
    window.SetText(kBitRateCombo, "800");
    EXPECT_EQ(window.Text(kBitRateCombo), "800");
}

// UTF-8 in the window interface, UTF-16 in the control.
TEST_F(MainWindowTest, TextsAreUtf8OutsideAndUtf16Inside) {
    // The literal is split after \x9C because a hexadecimal escape runs on as long as hex digits
    // follow, and the b of the next word is one. The text mixes characters of one, two and three
    // UTF-8 bytes.
    const std::string text =
        "C:\\\xC3\x9C"
        "bersicht\\\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0.kbf";
    window.SetText(kBusNumberEdit, text);
    EXPECT_EQ(WindowText(GetDlgItem(hwnd, kBusNumberEdit)),
              L"C:\\\u00DCbersicht\\\u30D5\u30A1\u30FC\u30E0.kbf");
    EXPECT_EQ(window.Text(kBusNumberEdit), text);
    window.InsertLine(kBridgeList, -1, text);
    EXPECT_EQ(window.LineText(kBridgeList, 0), text);
}

// Posts a task behind everything queued so far and runs messages until it ran.
void Settle(Window& window) {
    // Posted messages are taken in order, so once this task has run, those posted earlier have
    // been handled too. Timer ticks are not covered, as they do not queue in that order. On a
    // timeout the assertion fails the test but leaves only this function, not the caller.
    bool ran = false;
    window.Post([&ran] { ran = true; });
    ASSERT_TRUE(ProcessUntil([&] { return ran; }));
}

TEST_F(MainWindowTest, ChangesTheLogicMakesRaiseNoCommand) {
    // An edit control notifies its parent of a new text even when the program sets it, so the
    // dialog has to hold such notifications back from the logic.
    window.SetText(kBusNumberEdit, "5");
    window.SetText(kFirmwareVersionEdit, "1.03 (815)");
    window.SetText(kBitRateCombo, "250");
    window.Select(kBitRateCombo, 2);
    window.InsertLine(kBridgeList, -1, "MAC: 02-56-4C-00-01-03");
    window.Select(kBridgeList, 0);
    window.DeleteLine(kBridgeList, 0);
    window.SetChecked(kStaticIpCheck, true);
    window.SetAddress(kStaticIpAddress, 0x0100'0A0A);
    window.Enable(kStoreStaticIpButton, true);
    // Gives a notification that was merely posted the time to arrive before the list is found
    // empty.
    Settle(window);
    EXPECT_TRUE(logic.commands.empty());
    EXPECT_TRUE(window.IsChecked(kStaticIpCheck));
}

TEST_F(MainWindowTest, TheUsersClicksAndListChoicesBecomeCommands) {
    // BM_CLICK makes the button go through a press and a release, so the notification comes from
    // the control itself.
    SendDlgItemMessageW(hwnd, kRefreshButton, BM_CLICK, 0, 0);
    window.Enable(kStaticIpCheck, true);
    SendDlgItemMessageW(hwnd, kStaticIpCheck, BM_CLICK, 0, 0);
    window.InsertLine(kBridgeList, -1, "MAC: 02-56-4C-00-01-01");
    window.InsertLine(kBridgeList, -1, "MAC: 02-56-4C-00-01-02");
    window.Select(kBridgeList, 0);
    SendDlgItemMessageW(hwnd, kBridgeList, WM_KEYDOWN, VK_DOWN, 0);
    // Typing is no command of the window interface.
    SendDlgItemMessageW(hwnd, kBusNumberEdit, WM_CHAR, L'7', 0);
    Settle(window);
    EXPECT_EQ(logic.commands, (std::vector<int>{kRefreshButton, kStaticIpCheck, kBridgeList}));
    EXPECT_TRUE(window.IsChecked(kStaticIpCheck));
    EXPECT_EQ(window.Selection(kBridgeList), 1);
    EXPECT_EQ(window.Text(kBusNumberEdit), "7");
}

TEST_F(MainWindowTest, TheCloseBoxCancels) {
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    Settle(window);  // the dialog posts itself IDCANCEL
    EXPECT_EQ(logic.cancels, 1);
    // The close box arrives as IDCANCEL, which goes to OnCancel and must not be reported as an
    // ordinary command as well.
    EXPECT_TRUE(logic.commands.empty());
}

TEST_F(MainWindowTest, TheSystemMenuCarriesTheAddedItemToTheLogic) {
    window.AddMenuItem(kAboutCommand, kAboutMenuText);
    // FALSE asks for the window's own copy of the system menu, the one to which the item was
    // added; TRUE would reset it.
    const HMENU menu = GetSystemMenu(hwnd, FALSE);
    wchar_t text[64] = {};
    GetMenuStringW(menu, kAboutCommand, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"&About Orvanel...");
    const int items = GetMenuItemCount(menu);
    // Positions count from zero: the new item is the last one and a separator stands just before
    // it.
    EXPECT_EQ(GetMenuItemID(menu, items - 1), static_cast<UINT>(kAboutCommand));
    EXPECT_TRUE(GetMenuState(menu, items - 2, MF_BYPOSITION) & MF_SEPARATOR);
    SendMessageW(hwnd, WM_SYSCOMMAND, kAboutCommand, 0);
    // A system command of Windows' own must go to the default handling, so the logic hears of the
    // added item only.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(logic.menuCommands, std::vector<int>{kAboutCommand});
}

TEST_F(MainWindowTest, ShowingAndHidingReachTheLogic) {
    // No messages are run in this test, so the callbacks have to come during the ShowWindow calls
    // themselves.
    window.ShowWindow(true);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    window.ShowWindow(false);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(logic.shows, (std::vector<bool>{true, false}));
}

TEST_F(MainWindowTest, PostedTasksRunOnTheWindowThreadInPostingOrder) {
    constexpr int kTasks = 200;
    const DWORD windowThread = GetCurrentThreadId();
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread poster([&] {
        // Each task keeps its own copy of i, since the loop variable has moved on by the time the
        // task runs; the vectors are captured by reference.
        for (int i = 0; i < kTasks; ++i)
            window.Post([&, i] {
                order.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
    });
    // The tasks are all queued before this thread runs the first of them. The vectors need no
    // lock, because the poster never touches them itself.
    poster.join();
    ASSERT_TRUE(ProcessUntil([&] { return order.size() == kTasks; }));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), windowThread), kTasks);
}

// A task left in the queue of a window that is gone never runs.
TEST(PostedTasks, DieWithTheirWindow) {
    RecordingLogic logic;
    bool ranAfterDeath = false;
    // Held by pointer so that the window can be destroyed in the middle of the test, with its task
    // still queued.
    auto doomed = std::make_unique<Win32Dialog>(MainWindowTemplate(), logic);
    doomed->Post([&] { ranAfterDeath = true; });
    doomed.reset();
    // A second window on the same thread shares the message queue, so handling its task also deals
    // with what the first window left there.
    Win32Dialog other(LoaderTemplate(), logic);
    Settle(other);  // its message came after the gone window's
    EXPECT_FALSE(ranAfterDeath);
}

TEST_F(MainWindowTest, TimersFireUntilStopped) {
    window.StartTimer(kReplyTimer, 20);
    // A second tick shows that the timer repeats rather than firing once.
    ASSERT_TRUE(ProcessUntil([&] { return logic.timers.size() >= 2; }));
    window.StopTimer(kReplyTimer);
    EXPECT_EQ(std::count(logic.timers.begin(), logic.timers.end(), kReplyTimer),
              static_cast<long>(logic.timers.size()));
}

// Shift as the thread's keyboard state holds it for the message being handled.
TEST_F(MainWindowTest, ShiftIsTheKeyboardStateOfTheMessageBeingHandled) {
    for (const bool held : {true, false, true}) {
        BYTE keys[256];
        // The whole table is read first, so that writing it back changes no key but Shift.
        GetKeyboardState(keys);
        // The high bit of an entry marks the key as down. SetKeyboardState alters this thread's
        // table and not the physical key, so a query of the hardware state would not see the
        // change.
        keys[VK_SHIFT] = held ? 0x80 : 0;
        SetKeyboardState(keys);
        EXPECT_EQ(window.IsShiftHeld(), held);
    }
    // The keyboard state belongs to the thread and outlives the window, so Shift is released again
    // for the tests that follow.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

RECT ScreenFrame(HWND hwnd) {
    RECT frame;
    GetWindowRect(hwnd, &frame);
    return frame;
}

RECT PrimaryWorkArea() {
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is filled in beforehand.
    monitor.cbSize = sizeof monitor;
    // The point 0, 0 lies on the primary monitor, whose work area leaves out the taskbar.
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// Workspace coordinates count from the primary monitor's work area.
TEST_F(MainWindowTest, PlacementIsTheRestoredFrameInWorkspaceCoordinates) {
    WindowPlacement placement = window.Placement();
    const int width = placement.restored.right - placement.restored.left;
    const int height = placement.restored.bottom - placement.restored.top;
    // The frame is moved without a change of size, so the expected corners follow from the old
    // width and height.
    placement.restored = {40, 30, 40 + width, 30 + height};
    window.SetPlacement(placement);
    const WindowPlacement read = window.Placement();
    EXPECT_FALSE(read.minimized);
    EXPECT_EQ(read.restored.left, 40);
    EXPECT_EQ(read.restored.top, 30);
    EXPECT_EQ(read.restored.right, 40 + width);
    EXPECT_EQ(read.restored.bottom, 30 + height);
    const RECT work = PrimaryWorkArea();
    // With a taskbar 48 pixels high at the top of the screen, the work area starts at 48 and
    // workspace top 30 is screen top 78. With no bar at the top or left the two systems agree.
    EXPECT_EQ(ScreenFrame(hwnd).left, work.left + 40);
    EXPECT_EQ(ScreenFrame(hwnd).top, work.top + 30);
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "placing showed the hidden window";
}

TEST_F(MainWindowTest, APlaceOnNoMonitorCentresTheWindow) {
    WindowPlacement placement = window.Placement();
    const int width = placement.restored.right - placement.restored.left;
    const int height = placement.restored.bottom - placement.restored.top;
    // Far outside the monitors, but with the window's normal size, so that only the position is at
    // fault.
    placement.restored = {-30000, -30000, -30000 + width, -30000 + height};
    window.SetPlacement(placement);
    const RECT work = PrimaryWorkArea();
    const RECT frame = ScreenFrame(hwnd);
    // Halving in whole pixels can put the two centres one apart when one of the sizes is odd.
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

// A status text set later fits from the template's place again: a long one grows to the
// right, a short one gives the place back.
TEST(LoaderWindow, StatusTextFitsFromItsTemplatePlaceOnEveryChange) {
    RecordingLogic logic;
    Win32Dialog window(LoaderTemplate(), logic);
    const HWND status = GetDlgItem(window.handle(), kStatusText);
    const ControlTemplate& c =
        *std::find_if(LoaderTemplate().controls.begin(), LoaderTemplate().controls.end(),
                      [](const ControlTemplate& control) { return control.id == kStatusText; });
    const RECT templatePlace = DialogUnitsToPixels(window.handle(), c.x, c.y, c.width, c.height);
    window.SetText(kStatusText, "Error: cannot open C:\\Firmware\\a-much-longer-file-name.kbf");
    const RECT grown = PlaceOf(status, window.handle());
    EXPECT_EQ(grown.left, templatePlace.left);
    EXPECT_GT(grown.right, templatePlace.right);
    ExpectFittedLabel(status, grown, templatePlace, false);
    // Short after long is the telling order: fitting from the current place instead would leave
    // "Done" with the grown width.
    window.SetText(kStatusText, "Done");
    const RECT back = PlaceOf(status, window.handle());
    EXPECT_EQ(back.left, templatePlace.left);
    EXPECT_EQ(back.right, templatePlace.right);
}

TEST(LoaderWindow, ProgressBarRunsFromZeroToTheRangeAndShowsFullPastIt) {
    RecordingLogic logic;
    Win32Dialog window(LoaderTemplate(), logic);
    const HWND bar = GetDlgItem(window.handle(), kProgressBar);
    window.SetProgressRange(kProgressBar, 512);
    // TRUE asks the bar for its lower limit and FALSE for its upper one.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 512);
    window.SetProgressPosition(kProgressBar, 200);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 200);
    // 600 lies beyond the range, so the bar holds its upper limit of 512 instead of the position
    // given.
    window.SetProgressPosition(kProgressBar, 600);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 512);
}

// The loader's server sockets: a call for each datagram waiting, even two that arrived
// together, until the socket is no longer watched.
TEST(LoaderWindow, WatchedSocketsCallOnTheWindowThreadWhileInputWaits) {
    // Winsock has to be started before the first socket is made, and each successful start is
    // paired with a cleanup.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET server = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET client = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at zero, so the system picks a free one. getsockname writes it back into
    // the address, which sendto uses below.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);

    RecordingLogic logic;
    Win32Dialog window(LoaderTemplate(), logic);
    std::vector<std::string> received;
    const DWORD windowThread = GetCurrentThreadId();
    // The callback takes one datagram per call. With two waiting it has to be called again for the
    // second, although nothing new arrives in between.
    window.WatchReadable(static_cast<int>(server), [&] {
        EXPECT_EQ(GetCurrentThreadId(), windowThread);
        char datagram[64];
        const int size = recv(server, datagram, sizeof datagram, 0);
        if (size > 0) received.emplace_back(datagram, size);
    });
    // Both are sent before any message is run, so that they wait in the socket together.
    for (const char* text : {"first", "second"})
        sendto(client, text, static_cast<int>(strlen(text)), 0,
               reinterpret_cast<sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(ProcessUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
    // Watching ends before the socket is closed, so no call can come for a handle that is closed
    // or already used for another socket.
    window.StopWatching(static_cast<int>(server));
    closesocket(client);
    closesocket(server);
    WSACleanup();
}

// The dialog with this title once it is shown, its set-up done, waited for from another
// thread than its own (within a bound); nothing if none showed.
HWND WaitForShownDialog(const std::wstring& title) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        // #32770 is the window class of Windows' dialogs, message boxes included. The search
        // covers the desktop's top-level windows, so the title has to single out the dialog
        // wanted.
        const HWND dialog = FindWindowW(L"#32770", title.c_str());
        // The handle exists before the dialog is filled; being visible is the sign that its
        // controls can be read.
        if (dialog && IsWindowVisible(dialog)) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// Answers the message box with this title from another thread once it is up (within a
// bound), with the given button; notes the buttons it found and which was the default.
class BoxAnswerer {
public:
    // Must be constructed before the box is opened, as the call that shows it blocks the test's
    // thread. If no box appears, the notes stay empty.
    BoxAnswerer(std::wstring title, int answer)
        : thread_([this, title = std::move(title), answer] {
              const HWND box = WaitForShownDialog(title);
              if (!box) return;
              // The buttons are noted in the order of this list and not in that of the screen, so
              // expected lists have to follow it.
              for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
                  const HWND button = GetDlgItem(box, id);
                  if (!button) continue;
                  buttons_.push_back(id);
                  // The button's type is a number in the low bits of its style, so it is masked
                  // out and compared as a whole instead of being tested as a flag.
                  if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                      defaultButton_ = id;
              }
              // Posted, so that the box's own thread ends it in its message loop.
              PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
          }) {}
    ~BoxAnswerer() {
        // Found may have joined the thread already. A std::thread that is destroyed while still
        // joinable ends the program.
        if (thread_.joinable()) thread_.join();
    }
    // What it found, once it is done.
    std::pair<std::vector<int>, int> Found() {
        // The join comes first, so the notes are complete and need no lock. It can be called once,
        // as a second join would throw.
        thread_.join();
        return {buttons_, defaultButton_};
    }

private:
    // The notes are declared before the thread, because members are initialised in this order and
    // the thread may write to them as soon as it starts.
    int defaultButton_ = 0;
    std::vector<int> buttons_;
    std::thread thread_;
};

struct BoxCase {
    const char* name;
    MessageIcon icon;
    MessageButtons buttons;
    // In the order in which BoxAnswerer looks for them: OK, Cancel, Yes, No.
    std::vector<int> nativeButtons;
    int defaultButton;
    int answer;
    MessageResult result;
};

class MessageBoxes : public testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxes, OfferTheButtonsAskedAndReturnTheAnswer) {
    const BoxCase& c = GetParam();
    RecordingLogic logic;
    Win32Dialog window(MainWindowTemplate(), logic);
    // The title differs from case to case, so the answering thread cannot take another case's box
    // for its own.
    const std::string title = std::string("Orvanel test ") + c.name;
    BoxAnswerer answerer(platform::Utf16(title), c.answer);
    EXPECT_EQ(window.ShowMessage("Line one\r\nLine two", title, c.icon, c.buttons), c.result);
    const auto [buttons, defaultButton] = answerer.Found();
    EXPECT_EQ(buttons, c.nativeButtons);
    EXPECT_EQ(defaultButton, c.defaultButton);
}

// A question with Yes and No has No as its default, so Enter does not confirm by accident. The
// cases answered with Cancel and Yes differ from their default, which shows that the result
// follows the button pressed.
INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxes,
                         testing::Values(BoxCase{"Ok",
                                                 MessageIcon::Information,
                                                 MessageButtons::Ok,
                                                 {IDOK},
                                                 IDOK,
                                                 IDOK,
                                                 MessageResult::Ok},
                                         BoxCase{"OkOfOkCancel",
                                                 MessageIcon::Warning,
                                                 MessageButtons::OkCancel,
                                                 {IDOK, IDCANCEL},
                                                 IDOK,
                                                 IDOK,
                                                 MessageResult::Ok},
                                         BoxCase{"CancelOfOkCancel",
                                                 MessageIcon::Error,
                                                 MessageButtons::OkCancel,
                                                 {IDOK, IDCANCEL},
                                                 IDOK,
                                                 IDCANCEL,
                                                 MessageResult::Cancel},
                                         BoxCase{"NoOfYesNo",
                                                 MessageIcon::Question,
                                                 MessageButtons::YesNo,
                                                 {IDYES, IDNO},
                                                 IDNO,
                                                 IDNO,
                                                 MessageResult::No},
                                         BoxCase{"YesOfYesNo",
                                                 MessageIcon::Warning,
                                                 MessageButtons::YesNo,
                                                 {IDYES, IDNO},
                                                 IDNO,
                                                 IDYES,
                                                 MessageResult::Yes}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    UINT message;  // posted to the box's OK button
    WPARAM wParam;
};

class AboutBox : public testing::TestWithParam<CloseCase> {};

// The About box runs modally over the window, which takes input again once it is closed: by
// its OK button, or by Escape, which only the dialog keys of the message loop make a cancel.
TEST_P(AboutBox, RunsModallyOverTheWindowUntilClosed) {
    RecordingLogic logic;
    Win32Dialog window(MainWindowTemplate(), logic);
    const HWND hwnd = window.handle();
    bool ownerDisabledMeanwhile = false;
    bool closed = false;
    std::thread closer([&] {
        const HWND box = WaitForShownDialog(L"About Orvanel");
        if (!box) return;
        // Read while the box is up, as the window is enabled again once the box closes.
        ownerDisabledMeanwhile = !IsWindowEnabled(hwnd);
        const HWND ok = GetDlgItem(box, kAboutOkButton);
        PostMessageW(ok, GetParam().message, GetParam().wParam, 0);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // The loop condition also records the outcome, and closed keeps the last look. A handle
        // whose window has been destroyed counts as not visible, so hidden and destroyed both end
        // the wait.
        while (!(closed = !IsWindowVisible(box)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!closed) PostMessageW(ok, BM_CLICK, 0, 0);  // so that the test ends, failed
    });
    window.RunModal(AboutBoxTemplate());
    // The flags are written by the closer, so they are read only after it has ended.
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    EXPECT_EQ(FindWindowW(L"#32770", L"About Orvanel"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Closing, AboutBox,
                         testing::Values(CloseCase{"OkButton", BM_CLICK, 0},
                                         CloseCase{"EscapeKey", WM_KEYDOWN, VK_ESCAPE}),
                         [](const auto& info) { return std::string(info.param.name); });

// The open-file dialog, answered from another thread: the file name typed, or Cancel.
class OpenFileDialog : public testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        // The name holds characters that no single ANSI code page covers, so a path that passed
        // through one would not come back intact.
        path = std::wstring(folder) + L"Br\u00FCcke-\u30D5\u30A1\u30FC\u30E0.kbf";
        // The new file stays empty. Its handle is closed at once, because a share mode of 0 keeps
        // others from opening the file while it is held.
        CloseHandle(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    void TearDown() override { DeleteFileW(path.c_str()); }

    // Chooses with the dialog's file name field filled and the given button, noting the
    // file types the dialog offered.
    std::optional<std::string> Choose(const std::wstring& typed, int button) {
        // Started before the dialog, which blocks this thread until it is answered. What it notes
        // in offeredTypes is read only after the join below.
        std::thread chooser([&] {
            const HWND dialog = WaitForShownDialog(L"Open");
            if (!dialog) return;
            // cmb1 is the dialog's list of file types and cmb13, filled in below, its file name
            // field; both identifiers come from dlgs.h.
            const HWND types = GetDlgItem(dialog, cmb1);
            for (int i = 0; i < SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
                wchar_t type[128] = {};
                SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(type));
                offeredTypes.push_back(type);
            }
            SetDlgItemTextW(dialog, cmb13, typed.c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        });
        RecordingLogic logic;
        Win32Dialog window(LoaderTemplate(), logic);
        const auto chosen = window.ChooseFileToOpen(kImageFileFilter);
        chooser.join();
        return chosen;
    }

    std::wstring path;
    std::vector<std::wstring> offeredTypes;
};

TEST_F(OpenFileDialog, ReturnsTheChosenFilesPathInUtf8) {
    EXPECT_EQ(Choose(path, IDOK), platform::Utf8(path));
    EXPECT_EQ(offeredTypes,
              (std::vector<std::wstring>{L"KBF Code File (*.kbf)", L"All files (*.*)"}));
}

TEST_F(OpenFileDialog, ReturnsNothingWhenCancelled) {
    // A valid path has been typed here too, so the result shows that Cancel outweighs the field.
    EXPECT_EQ(Choose(path, IDCANCEL), std::nullopt);
}

// Ends its window at its first timer tick.
struct EndOnTimerLogic : RecordingLogic {
    void OnInitDialog(Window& window) override {
        // The recording is done first, so the counts hold for this logic as well.
        RecordingLogic::OnInitDialog(window);
        // The tick carries no window, so the one given at set-up is kept for it.
        window_ = &window;
        window.StartTimer(kReplyTimer, 20);
    }
    void OnTimer(int id) override {
        RecordingLogic::OnTimer(id);
        window_->EndDialog();
    }
    Window* window_ = nullptr;
};

TEST(Toolkit, RunsAWindowModallyUntilItsLogicEndsIt) {
    Win32Toolkit toolkit;
    EndOnTimerLogic logic;
    // Returns only when the logic ends the window, and runs the messages meanwhile, without which
    // the timer would never tick. The window is shown and hidden once, and the end at the first
    // tick leaves a single timer entry.
    toolkit.RunModal(MainWindowTemplate(), logic);
    EXPECT_EQ(logic.initialized, 1);
    EXPECT_EQ(logic.shows, (std::vector<bool>{true, false}));
    EXPECT_EQ(logic.timers, std::vector<int>{kReplyTimer});
}

// Built, initialised and centred on the work area, but not shown.
TEST(Toolkit, CreatesModelessWindowsInitialisedAndHidden) {
    Win32Toolkit toolkit;
    RecordingLogic logic;
    const std::unique_ptr<Window> window = toolkit.CreateModeless(LoaderTemplate(), logic);
    // The toolkit hands out the plain interface; the cast reaches the native handle and throws if
    // the window is of another type.
    const HWND hwnd = dynamic_cast<Win32Dialog&>(*window).handle();
    EXPECT_EQ(logic.initialized, 1);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    const RECT work = PrimaryWorkArea();
    const RECT frame = ScreenFrame(hwnd);
    EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

struct FilterCase {
    const char* name;
    std::string filter;
    std::wstring native;
};

class FileFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(FileFilters, BecomeNullSeparatedPairs) {
    // The strings are compared with their length, so missing or surplus nulls at the end count as
    // a difference.
    EXPECT_EQ(NativeFileFilter(GetParam().filter), GetParam().native);
}

// Each bar becomes one null: "Text (*.txt)|*.txt||" turns into the text, a null, the pattern and
// two nulls, the second of which ends the list. The s suffix keeps the nulls inside the expected
// strings.
INSTANTIATE_TEST_SUITE_P(
    Filters, FileFilters,
    testing::Values(FilterCase{"ImageFiles", kImageFileFilter,
                               L"KBF Code File (*.kbf)\0*.kbf\0All files (*.*)\0*.*\0\0"s},
                    FilterCase{"OnePair", "Text (*.txt)|*.txt||", L"Text (*.txt)\0*.txt\0\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// The resources linked into the program: its icon on its windows, and the manifest's common
// controls 6.
TEST(Resources, GiveTheWindowsTheIconAndCommonControlsSix) {
    // A null module means the running program itself, so the resources must be linked into this
    // test as well.
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(ORVANEL_ICON), RT_GROUP_ICON), nullptr);
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION), nullptr);
    RecordingLogic logic;
    Win32Dialog window(MainWindowTemplate(), logic);
    // The large and the small icon are set separately on a window, so both are asked for.
    EXPECT_NE(SendMessageW(window.handle(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(window.handle(), WM_GETICON, ICON_SMALL, 0), 0);
    // Only the edit control of common controls 6 shows a cue text in an empty field.
    EXPECT_TRUE(SendDlgItemMessageW(window.handle(), kBusNumberEdit, EM_SETCUEBANNER, FALSE,
                                    reinterpret_cast<LPARAM>(L"0 to 63")));
}

}  // namespace
}  // namespace orvanel
