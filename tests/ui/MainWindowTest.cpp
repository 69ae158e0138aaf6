/*
 * Drives the real main window and the address field through Qt and checks what the user would see
 * and what the settings file keeps. A main-window test first puts a start position or stored
 * values in place, then opens the window, acts on it with keys, menu actions or direct calls to
 * its logic, and finally reads the widgets or the store back. Window logic and test share one
 * store, so what closing the window writes can be read at once. The address-field tests work on a
 * bare field instead, which has to be the active window before typed keys can follow the focus
 * from octet to octet.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/MainWindow.h"
#include "core/CanUdpLink.h"
#include "app/DialogTemplates.h"
#include "platform/Ipv4.h"
#include "ui/Ipv4AddressEdit.h"
#include "app/MainWindowControls.h"
#include "ui/QtDialog.h"
#include "settings/RegistryFile.h"
#include "settings/StoredSettings.h"
#include "WindowHarness.h"

namespace orvanel {
namespace {

namespace fs = std::filesystem;
using test::MakeFolder;

// The real main window on its own settings file, initialised and shown.
class MainWindow : public testing::Test {
protected:
    // A destructor's body runs before the members are destroyed, so folder still holds the path
    // here, while the store and the dialog still exist.
    ~MainWindow() override { fs::remove_all(folder); }

    // Anything that decides where the window opens, SetStartPosition or Store, has to come before
    // this call. The dialog is initialised before it is shown.
    void Open() {
        dialog = std::make_unique<QtDialog>(MainWindowTemplate(), logic);
        dialog->Initialize();
        dialog->show();
    }
    // Reads through a new key on the fixture's store. The result is empty when ReadWindowPosition
    // reports failure, so callers assert on it before they dereference it.
    std::optional<WindowPosition> StoredPosition() {
        WindowPosition position{};
        SettingsKey key(store);
        if (!ReadWindowPosition(key, position)) return std::nullopt;
        return position;
    }
    void Store(WindowPosition position) {
        SettingsKey key(store);
        SaveWindowPosition(key, position);
    }
    // Measures the frame, title bar included, from the corner of the primary screen's available
    // area. With that area starting at (0, 30), a frame at (100, 80) gives (100, 50); a window on
    // a monitor to the left gives a negative x.
    QPoint WorkspaceTopLeft() const {
        return dialog->frameGeometry().topLeft() - QApplication::primaryScreen()->availableGeometry().topLeft();
    }

    // The declaration order matters: the store's path needs folder, core needs the store, and
    // logic needs store, core and loader. The dialog comes last and so is destroyed first, while
    // the logic it was built with is still alive.
    std::string folder = MakeFolder();
    RegistryFile store{folder + "/Orvanel.reg"};
    test::RecordingLoader loader;
    BridgeCore core{store, MakeCanUdpLink};
    orvanel::MainWindow logic{store, core, loader};
    std::unique_ptr<QtDialog> dialog;
};

// One row of the table below. The visible flag is meant for a window already shown, since Qt
// reports every child as not visible until its window is.
struct ExpectedControl {
    int id;
    const char* type;  // Qt class name
    const char* text;
    bool enabled;
    bool visible;
};

TEST_F(MainWindow, HasEveryControlInItsInitialState) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Velmora CAN-Ethernet Bridge Configuration");
    // Hidden controls are listed too, because they must exist with their text even though the user
    // never sees them. The firmware version field is enabled yet read-only, which is checked after
    // the loop.
    const ExpectedControl expected[] = {
        {kBridgeList, "QListWidget", "", true, true},
        {kBridgeAddressIp, "orvanel::Ipv4AddressEdit", "", false, true},
        {kLocalInterfaceIp, "orvanel::Ipv4AddressEdit", "", false, true},
        {kStaticIpAddress, "orvanel::Ipv4AddressEdit", "", false, true},
        {kProtocolVersionEdit, "QLineEdit", "", false, true},
        {kBusNumberEdit, "QLineEdit", "", false, true},
        {kBitRateCombo, "QComboBox", "", false, true},
        {kRefreshButton, "QPushButton", "Refresh", true, true},
        {kSetActiveButton, "QPushButton", "Set as active", false, true},
        {kLoadFirmwareButton, "QPushButton", "Load Firmware", true, true},
        {kStaticIpCheck, "QCheckBox", "", false, true},
        {kStoreStaticIpButton, "QPushButton", "Store", false, true},
        {kStoreBusNumberButton, "QPushButton", "Store", false, true},
        {kStoreBitRateButton, "QPushButton", "Store", false, true},
        {kQueryButton, "QPushButton", "Query", false, true},
        {kFirmwareVersionEdit, "QLineEdit", "", true, true},
        {kLoopbackOnlyButton, "QPushButton", "Loopback only", true, false},
        {kHiddenStatusLeft, "QLabel", "0", true, false},
        {kHiddenStatusRight, "QLabel", "0", true, false},
        {kBridgeMacEdit, "QLineEdit", "", false, true},
        {kHiddenSortedList, "QListWidget", "", true, false},
    };
    for (const auto& e : expected) {
        // Adds the control's id to each failure message; every row fails on the same source lines
        // otherwise.
        SCOPED_TRACE(e.id);
        QWidget* widget = dialog->control(e.id);
        // Ends the test on a missing control, because the next lines dereference the pointer.
        ASSERT_NE(widget, nullptr);
        // The name is that of the object's own class, namespace included, so a control of a
        // derived class with its own meta-object would not match.
        EXPECT_STREQ(widget->metaObject()->className(), e.type);
        EXPECT_EQ(dialog->Text(e.id), e.text);
        EXPECT_EQ(widget->isEnabled(), e.enabled);
        EXPECT_EQ(widget->isVisible(), e.visible);
    }
    EXPECT_TRUE(qobject_cast<QLineEdit*>(dialog->control(kFirmwareVersionEdit))->isReadOnly());
    EXPECT_FALSE(dialog->IsChecked(kStaticIpCheck));
    // A blank address is no value at all, which differs from 0.0.0.0.
    EXPECT_FALSE(dialog->Address(kBridgeAddressIp).has_value());

    auto* combo = qobject_cast<QComboBox*>(dialog->control(kBitRateCombo));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, QStringList({"50", "100", "125", "250", "500", "1000"}));
    EXPECT_TRUE(combo->isEditable());
    EXPECT_TRUE(qobject_cast<QPushButton*>(dialog->control(kSetActiveButton))->isDefault());

    QStringList labels;
    // Collects captions only: the hidden status labels, empty labels and a lone "." are left out.
    // The check that follows asks only that each caption is present, so their order is free.
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label->text() != ".") labels << label->text();
    for (const char* text : {"Firmware version", "Bit rate (kbps)", "Virtual bus number", "Protocol version",
                             "Bridge Static IP", "IP of local interface", "Bridge IP in use", "Bridge MAC"})
        EXPECT_TRUE(labels.contains(text)) << text;
    QStringList groups;
    for (auto* group : dialog->findChildren<QGroupBox*>()) groups << group->title();
    EXPECT_EQ(groups.size(), 2);
    EXPECT_TRUE(groups.contains("Selected bridge") && groups.contains("Available bridges"));
}

TEST_F(MainWindow, TabOrderFollowsTheTemplate) {
    Open();
    const auto [chain, tabStops] = test::FocusChain(*dialog, MainWindowTemplate());
    EXPECT_EQ(chain, tabStops);
    // Click focus keeps the list out of the Tab chain while a mouse click can still focus it.
    EXPECT_EQ(dialog->control(kBridgeList)->focusPolicy(), Qt::ClickFocus);
}

TEST_F(MainWindow, EscapeClosesTheWindowAndStoresItsPosition) {
    // A known start position makes the stored one predictable: the window is not moved, so closing
    // it must store 120, 80 again.
    logic.SetStartPosition(120, 80);
    Open();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    const auto stored = StoredPosition();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->x, 120);
    EXPECT_EQ(stored->y, 80);
}

TEST_F(MainWindow, AboutBoxOpensModallyFromTheMenuAndEscapeClosesOnlyIt) {
    Open();
    const auto actions = dialog->windowMenu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.back()->text(), "&About Orvanel...");
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());

    QString title, version;
    bool modal = false;
    // Queued before the menu action is triggered, because trigger blocks until the box closes. The
    // zero timer fires inside the box's own event loop, and the captured locals stay alive since
    // the test is still waiting in trigger.
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        // With no box open the strings stay empty and modal stays false, so the expectations below
        // fail.
        if (!about) return;
        title = about->windowTitle();
        modal = about->isModal() && !dialog->isActiveWindow();
        for (auto* label : about->findChildren<QLabel*>())
            if (label->text().startsWith("Orvanel")) version = label->text();
        // Closes the box, which lets trigger return; without it the test would wait there.
        QTest::keyClick(about, Qt::Key_Escape);
    });
    actions.back()->trigger();  // returns once the About box is closed
    EXPECT_EQ(title, "About Orvanel");
    EXPECT_EQ(version, "Orvanel Version 2.03");
    EXPECT_TRUE(modal);
    EXPECT_TRUE(dialog->isVisible());
}

// Minimised, a modal box would leave the main window blocked with nothing on screen.
TEST_F(MainWindow, AboutBoxHasTheCloseBoxOnly) {
    Open();
    Qt::WindowFlags flags;
    QStringList menu;
    QTimer::singleShot(0, [&] {
        // The cast gives access to windowMenu, which a plain QWidget does not have.
        auto* about = dynamic_cast<QtDialog*>(QApplication::activeModalWidget());
        if (!about) return;
        flags = about->windowFlags();
        for (const auto* action : about->windowMenu()->actions()) menu << action->text();
        QTest::keyClick(about, Qt::Key_Escape);
    });
    dialog->windowMenu()->actions().back()->trigger();  // returns once the About box is closed
    // The flags start empty, so this line also shows that the box was really opened and read; the
    // two negative checks would hold for empty flags as well.
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(menu.join('|').toStdString(), "&Close");
}

TEST_F(MainWindow, StartPositionWinsOverTheStoredOneAndTheCurrentOneIsStored) {
    Store({300, 200});
    logic.SetStartPosition(100, 50);
    Open();
    EXPECT_EQ(WorkspaceTopLeft(), QPoint(100, 50));
    // Moves by an offset from the current place, so 100 + 7 and 50 + 3 give the 107 and 53
    // expected in the store. The stored 300, 200 plays no part.
    dialog->move(dialog->pos() + QPoint(7, 3));
    logic.OnCancel();
    const auto stored = StoredPosition();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->x, 107);
    EXPECT_EQ(stored->y, 53);
}

TEST_F(MainWindow, StoredPositionRestoresTheWindow) {
    // A negative x is valid: it lies on the monitor to the left of the primary one.
    Store({-1200, 40});
    Open();
    EXPECT_EQ(WorkspaceTopLeft(), QPoint(-1200, 40));
}

struct StoredPlace {
    const char* name;
    WindowPosition stored;
    bool onAScreen;
};

// GoogleTest finds this overload by the argument's namespace and shows the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const StoredPlace& place, std::ostream* out) {
    *out << place.name;
}

// The test program's desktop: the primary monitor with a second one on its left.
class StoredPlaceOnTwoScreens : public MainWindow,
                                public testing::WithParamInterface<StoredPlace> {};

// Positions are the window's top-left from the primary screen's top-left, whichever monitor
// the window is on; one on no monitor at all (that monitor was removed) opens centred.
TEST_P(StoredPlaceOnTwoScreens, OpensThereAndIsStoredAsWhereItWas) {
    // The coordinates of the cases make sense only on a desktop of two monitors.
    ASSERT_EQ(QApplication::screens().size(), 2);
    const StoredPlace& place = GetParam();
    Store(place.stored);
    Open();
    const QPoint opened = WorkspaceTopLeft();
    if (place.onAScreen) {
        EXPECT_EQ(opened, QPoint(place.stored.x, place.stored.y));
    } else {
        const QRect primary = QApplication::primaryScreen()->availableGeometry();
        // The extra size that title bar and borders add to the dialog. The centre may be off by
        // their sum plus 2 pixels: borders adding 4 by 30 allow 4 + 30 + 2 = 36.
        const QSize frame = dialog->frameGeometry().size() - dialog->size();
        EXPECT_LE((dialog->frameGeometry().center() - primary.center()).manhattanLength(),
                  frame.width() + frame.height() + 2);
    }
    logic.OnCancel();
    const auto stored = StoredPosition();
    ASSERT_TRUE(stored);
    // Compared with where the window opened, not with what was stored, so an x of -3000 must have
    // been replaced by the centred position.
    EXPECT_EQ(QPoint(stored->x, stored->y), opened);
}

// The last argument builds each test's name from the case's name, which therefore has to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Places, StoredPlaceOnTwoScreens,
    testing::Values(StoredPlace{"OnThePrimaryMonitor", {100, 50}, true},
                    StoredPlace{"OnTheMonitorLeftOfThePrimary", {-1200, 40}, true},
                    StoredPlace{"AcrossBothMonitors", {-100, 40}, true},
                    StoredPlace{"WhereARemovedMonitorWas", {-3000, 40}, false},
                    StoredPlace{"BelowEveryMonitor", {100, 1100}, false}),
    [](const testing::TestParamInfo<StoredPlace>& info) { return std::string(info.param.name); });

TEST_F(MainWindow, WithoutBothStoredValuesTheWindowIsCentred) {
    {
        // Only X is written, and 10 alone must not place the window. The block ends the key's life
        // before Open reads the store.
        SettingsKey key(store);
        key.CreateKey(SettingsRoot::CurrentUser, "SOFTWARE\\Velmora\\Orvanel\\Window Positions");
        key.SetDword("Orvanel(X)", 10);
    }
    Open();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const QSize frame = dialog->frameGeometry().size() - dialog->size();
    EXPECT_LE((dialog->frameGeometry().center() - screen.center()).manhattanLength(),
              frame.width() + frame.height() + 2);
}

TEST_F(MainWindow, AMinimisedCloseStoresTheRestoredPosition) {
    logic.SetStartPosition(60, 70);
    Open();
    dialog->showMinimized();
    // Lets the event loop handle the minimising before the position is taken.
    QTest::qWait(0);
    logic.OnCancel();
    const auto stored = StoredPosition();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->x, 60);
    EXPECT_EQ(stored->y, 70);
}

TEST_F(MainWindow, TheCheckBoxFollowsThroughAPostedUpdate) {
    Open();
    dialog->SetChecked(kStaticIpCheck, true);
    // Called directly and not by a click, so no event is processed between the command and the
    // first check.
    logic.OnCommand(kRefreshButton);  // clears the fields
    EXPECT_TRUE(dialog->IsChecked(kStaticIpCheck));  // not before the posted task runs
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->IsChecked(kStaticIpCheck));
}

TEST(Ipv4AddressEditTest, KeepsBlankApartFromZeroAndMovesOnWithADot) {
    Ipv4AddressEdit edit;
    EXPECT_FALSE(edit.address());
    edit.setAddress(0);
    // Zero is an address like others and must come back as a value, while nullopt blanks the field
    // again.
    EXPECT_EQ(edit.address(), 0u);
    EXPECT_EQ(edit.text(), "0.0.0.0");
    edit.setAddress(std::nullopt);
    EXPECT_FALSE(edit.address());

    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    auto fields = edit.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 4);
    fields[0]->setFocus();
    QTest::keyClicks(fields[0], "198");  // a third digit moves on by itself
    EXPECT_TRUE(fields[1]->hasFocus());
    QTest::keyClicks(fields[1], "51.");  // and so does a dot
    EXPECT_TRUE(fields[2]->hasFocus());
    QTest::keyClicks(fields[2], "100.");
    QTest::keyClicks(fields[3], "7.");  // a dot is never typed into a field
    EXPECT_EQ(edit.text(), "198.51.100.7");
    fields[3]->clear();
    // "2" and "25" are accepted; the 6 would make 256 and is refused, which leaves 25.
    QTest::keyClicks(fields[3], "256");  // beyond 255 is not taken
    EXPECT_EQ(fields[3]->text(), "25");
}

// What a user does in an address field: keys typed into the focused octet, or one key
// pressed with its modifiers.
struct AddressKeys {
    QString typed;
    // Used only when typed is empty.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
AddressKeys Type(const char* text) {
    return {text};
}
// Leaves typed empty, which is how the test's loop tells a key press from text.
AddressKeys Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {{}, key, modifiers};
}

struct AddressTyping {
    const char* name;
    const char* proposed;  // the address the field shows before the user starts
    int clickedOctet;      // the octet the user double-clicks, which selects its digits
    const char* clipboard;
    std::vector<AddressKeys> keys;
    const char* expected;
};

void PrintTo(const AddressTyping& typing, std::ostream* out) {
    *out << typing.name;
}

class Ipv4AddressTyping : public testing::TestWithParam<AddressTyping> {};

TEST_P(Ipv4AddressTyping, EndsWithTheAddressTheUserMeant) {
    const AddressTyping& typing = GetParam();
    Ipv4AddressEdit edit;
    edit.setAddress(platform::ParseIpv4(typing.proposed));
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    // Set in every case, even to an empty text, so nothing left by an earlier case can be pasted.
    QApplication::clipboard()->setText(typing.clipboard);
    const auto octets = edit.findChildren<QLineEdit*>();
    ASSERT_EQ(octets.size(), 4);
    QTest::mouseDClick(octets[typing.clickedOctet], Qt::LeftButton);
    ASSERT_TRUE(octets[typing.clickedOctet]->hasFocus());
    // Sent to no widget in particular, each key goes to the one with the focus, as a
    // keyboard's do.
    QWidget* const focused = nullptr;
    for (const AddressKeys& keys : typing.keys) {
        if (keys.typed.isEmpty())
            QTest::keyClick(focused, keys.key, keys.modifiers);
        else
            QTest::keyClicks(focused, keys.typed);
    }
    // Compares the displayed text, in which an emptied octet counts as 0.
    EXPECT_EQ(edit.text().toStdString(), typing.expected);
}

// In the first case 100 moves on by itself, so its dot stays put; 2 needs its dot to move on; 200
// moves on again and 4 ends the address. In the last case the Backspaces empty 40, step back to 30
// and cut it to 3, then 5 makes 35, and the emptied octet reads 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, Ipv4AddressTyping,
    testing::Values(
        // A "." typed right after a third digit moved on stays in the octet moved to; after a
        // shorter octet it moves on.
        AddressTyping{"DotRightAfterAnAutomaticMoveStays",
                      "10.20.30.40",
                      0,
                      "",
                      {Type("100.2.200.4")},
                      "100.2.200.4"},
        AddressTyping{"TypingOverSelectedDigitsReplacesThem",
                      "198.51.100.7",
                      2,
                      "",
                      {Type("42")},
                      "198.51.42.7"},
        AddressTyping{"PasteIntoTheFirstOctetFillsAllFour",
                      "10.20.30.40",
                      0,
                      "203.0.113.9",
                      {Press(Qt::Key_V, Qt::ControlModifier)},
                      "203.0.113.9"},
        AddressTyping{"PasteIntoTheLastOctetFillsAllFour",
                      "",
                      3,
                      "198.51.100.250",
                      {Press(Qt::Key_Insert, Qt::ShiftModifier)},
                      "198.51.100.250"},
        AddressTyping{"PasteOfNoAddressChangesNothing",
                      "10.20.30.40",
                      1,
                      "300.1.2.3",
                      {Press(Qt::Key_V, Qt::ControlModifier)},
                      "10.20.30.40"},
        // The first Backspace empties the octet, the second goes back, the third deletes there.
        AddressTyping{"BackspaceInAnEmptyOctetGoesBack",
                      "10.20.30.40",
                      3,
                      "",
                      {Press(Qt::Key_Backspace), Press(Qt::Key_Backspace), Press(Qt::Key_Backspace),
                       Type("5")},
                      "10.20.35.0"}),
    [](const testing::TestParamInfo<AddressTyping>& info) { return std::string(info.param.name); });

// The static address as a user types it over the one the bridge reported.
TEST_F(MainWindow, ABridgeStaticAddressTypedWholeLandsAsWritten) {
    Open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The field starts disabled, and a disabled widget takes neither clicks nor keys.
    dialog->Enable(kStaticIpAddress, true);
    dialog->SetAddress(kStaticIpAddress, platform::ParseIpv4("192.168.1.20"));
    // Takes the first octet; the double-click selects its 192, so the typed 198 replaces it.
    auto* first = dialog->control(kStaticIpAddress)->findChild<QLineEdit*>();
    QTest::mouseDClick(first, Qt::LeftButton);
    QTest::keyClicks(nullptr, "198.51.100.200");  // each key to the focused octet
    EXPECT_EQ(dialog->Address(kStaticIpAddress), platform::ParseIpv4("198.51.100.200"));
}

// A posted task that opens a box runs the event loop inside it; the tasks posted behind it
// run there in their order, ahead of tasks posted meanwhile.
TEST_F(MainWindow, PostedTasksKeepTheirOrderAroundABox) {
    Open();
    test::MessageBoxes boxes;
    std::vector<int> order;
    // The first task posts 3 and then waits in the box, whose event loop runs 2, already queued,
    // and then 3. Only when ShowMessage returns is 1 added, which gives 2, 3, 1.
    dialog->Post([&] {
        dialog->Post([&] { order.push_back(3); });
        dialog->ShowMessage("a box", "title", MessageIcon::Information, MessageButtons::Ok);
        order.push_back(1);
    });
    dialog->Post([&] { order.push_back(2); });
    ASSERT_TRUE(test::ProcessUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

}  // namespace
}  // namespace orvanel
