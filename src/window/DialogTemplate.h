#pragma once

// A dialog as a table: its caption, size and controls in template order (which is also the
// tab order), with positions and sizes in dialog units. The windows' logic owns its
// templates; the toolkit binding builds real windows from them.

#include <string>
#include <vector>

namespace orvanel {

enum class ControlKind {
    ListBox,
    Edit,
    Ipv4Address,
    ComboBox,  // an edit field with a drop-down list
    PushButton,
    DefaultPushButton,
    CheckBox,
    StaticText,
    GroupBox,
    Icon,
    ProgressBar,
};

// Style flags of a control; the ones a toolkit can honour.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kTabStop = 1u << 0,
    kDisabled = 1u << 1,
    kHidden = 1u << 2,
    kReadOnly = 1u << 3,
    kSorted = 1u << 4,
    kRightAligned = 1u << 5,
    kSunken = 1u << 6,
    kNoPrefix = 1u << 7,  // "&" shows as itself
    kNoWordWrap = 1u << 8,  // static text on one line; other static text wraps at words
};

constexpr int kNoId = -1;

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string text;
    int x, y, width, height;
    unsigned style;
    std::vector<std::string> items;  // a combo box's list
};

// A line of the dialog's font is eight vertical units high.
constexpr int kLineUnits = 8;

// Static text kept on one line: asked for, right-aligned, or with no room for a second line,
// which would only show cut in half. A binding lets such a label grow to its whole text.
inline bool IsOneLineText(const ControlTemplate& c) {
    return c.kind == ControlKind::StaticText &&
           ((c.style & (kNoWordWrap | kRightAligned)) || c.height < 2 * kLineUnits);
}

struct DialogTemplate {
    int id;
    std::string caption;
    int width, height;
    std::vector<ControlTemplate> controls;
    bool minimizeBox = true;
};

}  // namespace orvanel
