/*
 * Builds dialogs from templates through QtDialog and measures whether their labels show their
 * whole text. The first tests put a made-up label beside a button that shares its template
 * rectangle, so the label's final geometry can be compared with the place the template gave it.
 * The later ones apply the same measure, label by label, to the program's real windows and check
 * that group boxes enclose their controls. Expected sizes come from Qt's own size hints and from
 * the reference button, not from fixed pixel numbers, so the results don't depend on one
 * particular font.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>

#include <cerrno>
#include <ostream>
#include <string>

#include "app/DialogTemplates.h"
#include "loader/LoaderControls.h"
#include "loader/LoaderTemplate.h"
#include "loader/LoaderWindow.h"
#include "ui/QtDialog.h"
#include "upgrade/LoaderStatus.h"

namespace orvanel {
namespace {

// A dialog that the tests only look at.
struct NoLogic : DialogLogic {
    void OnInitDialog(Window&) override {}
    void OnCommand(int) override {}
    void OnTimer(int) override {}
    void OnCancel() override {}
    void OnMenuCommand(int) override {}
};

constexpr int kLabel = 10;
constexpr int kReference = 11;  // a button in the label's template place, which stays there
const std::string kLongText = "A text far wider than the few units its template gives it";

// Names the side that moves: growing to the right keeps the left edge of the template's place,
// growing to the left keeps its right edge.
enum class Growth { None, ToTheRight, ToTheLeft };

struct LabelCase {
    const char* name;
    std::string text;
    int height;  // dialog units; a line is eight
    unsigned style;
    // Not the same question as growth: a short text is on one line and still doesn't grow.
    bool oneLine;
    Growth growth;
};

// Test lists show a case by its name.
void PrintTo(const LabelCase& c, std::ostream* out) {
    *out << c.name;
}

// One label and, in the same template place, a button that shows where the place is in pixels.
DialogTemplate OneLabel(const std::string& text, int height, unsigned style) {
    using enum ControlKind;
    // Both controls get x 40, y 10, width 60 and the same height. If the two rectangles differed,
    // the button would no longer tell where the label started.
    return {1,
            "Layout",
            200,
            100,
            {{kLabel, StaticText, text, 40, 10, 60, height, style, {}},
             {kReference, PushButton, "", 40, 10, 60, height, kStyleNone, {}}}};
}

class LabelPlaces : public testing::TestWithParam<LabelCase> {
protected:
    // Members are initialized in this order and destroyed in reverse: the window takes the logic,
    // and the two members after it read the window's controls. Reordering them would use an object
    // before it exists.
    NoLogic logic;
    QtDialog window{OneLabel(GetParam().text, GetParam().height, GetParam().style), logic};
    // The cast gives null if the control isn't a QLabel, so the test asserts on it before using
    // it.
    QLabel* label = qobject_cast<QLabel*>(window.control(kLabel));
    QRect place = window.control(kReference)->geometry();
};

TEST_P(LabelPlaces, KeepTheirTextWhole) {
    const LabelCase& c = GetParam();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->wordWrap(), !c.oneLine);
    // Growth is sideways only; top edge and height stay the template's in every case.
    EXPECT_EQ(label->y(), place.y());
    EXPECT_EQ(label->height(), place.height());
    switch (c.growth) {
        case Growth::None:
            EXPECT_EQ(label->geometry(), place);
            break;
        case Growth::ToTheRight:
            EXPECT_EQ(label->x(), place.x());
            EXPECT_GT(label->width(), place.width());
            break;
        case Growth::ToTheLeft:
            // The left edge has moved here, so the right edges are compared instead of x.
            EXPECT_EQ(label->geometry().right(), place.right());
            EXPECT_GT(label->width(), place.width());
            break;
    }
    // A wrapping label's size hint is not the width of its text on one line, so a wrapped text is
    // judged by the height it needs at its actual width.
    if (c.oneLine)
        EXPECT_GE(label->width(), label->sizeHint().width());
    else
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

// At eight units a line, heights 8, 10 and 14 hold one full line and 40 holds five. The two cases
// of height 40 therefore differ only in style: without kNoWordWrap the text wraps in its place,
// with it the label widens.
INSTANTIATE_TEST_SUITE_P(Templates, LabelPlaces,
                         testing::Values(LabelCase{"ShortTextStaysInItsPlace", "Short", 8,
                                                   kStyleNone, true, Growth::None},
                                         LabelCase{"LongTextOnOneLineGrowsToTheRight", kLongText, 8,
                                                   kStyleNone, true, Growth::ToTheRight},
                                         LabelCase{"LongRightAlignedTextGrowsToTheLeft", kLongText,
                                                   10, kRightAligned, true, Growth::ToTheLeft},
                                         LabelCase{"LongTextWithoutWordWrapStaysOnOneLine",
                                                   kLongText, 40, kNoWordWrap, true,
                                                   Growth::ToTheRight},
                                         LabelCase{"LongSunkenTextGrowsToTheRight", kLongText, 14,
                                                   kSunken, true, Growth::ToTheRight},
                                         LabelCase{"LongTextWithRoomForMoreLinesWrapsInItsPlace",
                                                   kLongText, 40, kStyleNone, false, Growth::None}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text set later fits from the template's place again: a long one grows, a short one
// goes back.
TEST(LabelTexts, FitFromTheTemplatePlaceOnEveryChange) {
    NoLogic logic;
    QtDialog window(OneLabel("Idle", 14, kSunken | kNoWordWrap), logic);
    auto* label = qobject_cast<QLabel*>(window.control(kLabel));
    const QRect place = window.control(kReference)->geometry();
    ASSERT_EQ(label->geometry(), place);

    window.SetText(kLabel, kLongText);
    EXPECT_EQ(label->text().toStdString(), kLongText);
    EXPECT_EQ(label->x(), place.x());
    // Stricter than the check in LabelPlaces: the width is exactly what the text needs, with
    // nothing left over.
    EXPECT_EQ(label->width(), label->sizeHint().width());
    EXPECT_GT(label->width(), place.width());

    // This would fail if the new size were worked out from the widened label instead of the
    // template's place.
    window.SetText(kLabel, "Done");
    EXPECT_EQ(label->geometry(), place);
}

// Every label of a window shows its whole text in this machine's font: on its one line, or
// in the lines its height holds.
void ExpectWholeTexts(const QtDialog& window, const std::string& when) {
    // Only the window's own children are measured, not labels nested inside other widgets.
    for (const QLabel* label :
         window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        const std::string text = label->text().toStdString();
        if (label->wordWrap())
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << when << ": " << text;
        else
            EXPECT_GE(label->width(), label->sizeHint().width()) << when << ": " << text;
    }
}

// Each group box's inside, below its frame's top line, holds every control the template
// places in the group: the title sits on the line, and the line crosses no control.
void ExpectGroupsToHoldTheirControls(const QtDialog& window, const std::string& name) {
    const auto children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        // contentsRect is relative to the group box, while the children's positions are relative
        // to the window. With the group at y 20 and its contents starting at 15, the inside starts
        // at 35: a control at y 35 passes, one at 34 fails.
        const QRect inside = group->contentsRect().translated(group->pos());
        int held = 0;
        for (const QWidget* child : children) {
            // The group's rectangle contains itself, so it is skipped; a control that only partly
            // overlaps the group doesn't count as held.
            if (child == group || !group->geometry().contains(child->geometry())) continue;
            ++held;
            EXPECT_LE(inside.top(), child->y()) << name << ", " << group->title().toStdString();
        }
        // Without this, a group that encloses nothing would pass unnoticed.
        EXPECT_GT(held, 0) << name << ", " << group->title().toStdString();
    }
}

TEST(GroupBoxes, HoldTheirControlsBelowTheFramesTopLine) {
    NoLogic logic;
    ExpectGroupsToHoldTheirControls(QtDialog(MainWindowTemplate(), logic), "main window");
    ExpectGroupsToHoldTheirControls(QtDialog(LoaderTemplate(), logic), "loader window");
}

TEST(WindowTexts, AreWholeInTheMainWindowAndTheAboutBox) {
    NoLogic logic;
    ExpectWholeTexts(QtDialog(MainWindowTemplate(), logic), "main window");
    ExpectWholeTexts(QtDialog(AboutBoxTemplate(), logic), "About box");
}

// The loader window with both reset instructions and every status its server shows.
TEST(WindowTexts, AreWholeInTheLoaderWindowWhateverItShows) {
    LoaderWindow loader;
    QtDialog window(LoaderTemplate(), loader);
    window.Initialize();
    for (const ResetMode mode : {ResetMode::Automatic, ResetMode::Manual}) {
        loader.SetResetMode(mode);
        ExpectWholeTexts(window, mode == ResetMode::Automatic ? "automatic reset" : "manual reset");
    }
    // The fixed texts are converted to std::string because a braced list in a range-for needs
    // elements of one type. The loop above ends in manual mode, so each status is checked beside
    // the manual instruction.
    for (const std::string& status :
         {StatusText(WaitingForBridge, 1, 512), StatusText(WaitingForRrq, 1, 512),
          StatusText(Loading, 1, 512), StatusText(Loading, 512, 512), StatusText(Done, 512, 512),
          std::string(kInvalidImageText), std::string(kNoInterfaceText),
          PortProblemText(67, EACCES), PortProblemText(67, EADDRINUSE),
          PortProblemText(67, EADDRNOTAVAIL), PortProblemText(69, EACCES),
          PortProblemText(69, EADDRINUSE),
          ImageFailureText({ImageFailure::CannotOpen}, "/home/user/firmware.kbf"),
          ImageFailureText({ImageFailure::CannotOpen}, ""),
          ImageFailureText({ImageFailure::TooLong, 262145}, ""),
          ImageFailureText({ImageFailure::TooLong, 1048576}, "")}) {
        loader.ShowStatus(status);
        ExpectWholeTexts(window, status);
    }
}

}  // namespace
}  // namespace orvanel
