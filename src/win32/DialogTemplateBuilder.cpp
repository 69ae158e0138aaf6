#include "win32/DialogTemplateBuilder.h"

#include <windows.h>

#include <commctrl.h>

#include "platform/Utf16.h"

namespace orvanel {

namespace {

// A combo box's template height covers its field and its dropped list; the templates give
// the field's, so the list's lines are added, at a generous height each.
constexpr int kDroppedLineUnits = 10;

struct NativeControl {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
};

NativeControl Native(const ControlTemplate& c) {
    switch (c.kind) {
        case ControlKind::ListBox:
            return {L"LISTBOX",
                    WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                        (c.style & kSorted ? LBS_SORT : 0u),
                    0};
        case ControlKind::Edit:
            return {L"EDIT", ES_AUTOHSCROLL | (c.style & kReadOnly ? ES_READONLY : 0u),
                    WS_EX_CLIENTEDGE};
        case ControlKind::Ipv4Address:
            return {WC_IPADDRESSW, 0, 0};
        case ControlKind::ComboBox:
            return {L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0};
        case ControlKind::PushButton:
            return {L"BUTTON", BS_PUSHBUTTON, 0};
        case ControlKind::DefaultPushButton:
            return {L"BUTTON", BS_DEFPUSHBUTTON, 0};
        case ControlKind::CheckBox:
            return {L"BUTTON", BS_AUTOCHECKBOX, 0};
        case ControlKind::StaticText: {
            // A right-aligned label never wraps: the binding widens it to its text.
            const DWORD alignment = c.style & kRightAligned ? SS_RIGHT
                                    : IsOneLineText(c)      ? SS_LEFTNOWORDWRAP
                                                            : SS_LEFT;
            return {L"STATIC",
                    alignment | (c.style & kNoPrefix ? SS_NOPREFIX : 0u) |
                        (c.style & kSunken ? SS_SUNKEN : 0u),
                    0};
        }
        case ControlKind::GroupBox:
            // Drawn behind the controls over its frame, such as a label grown to its text.
            return {L"BUTTON", BS_GROUPBOX | WS_CLIPSIBLINGS, 0};
        case ControlKind::Icon:
            // The icon is set once the dialog exists, drawn at the template's size.
            return {L"STATIC", SS_ICON | SS_REALSIZECONTROL, 0};
        case ControlKind::ProgressBar:
            return {PROGRESS_CLASSW, 0, 0};
    }
    return {L"STATIC", 0, 0};
}

DWORD CommonStyle(unsigned style) {
    return WS_CHILD | (style & kHidden ? 0u : WS_VISIBLE) | (style & kDisabled ? WS_DISABLED : 0u) |
           (style & kTabStop ? WS_TABSTOP : 0u);
}

// Words in the template's little-endian layout.
class TemplateWriter {
public:
    void Word(uint32_t value) { words_.push_back(static_cast<uint16_t>(value)); }
    void Dword(uint32_t value) {
        Word(value & 0xFFFF);
        Word(value >> 16);
    }
    void Text(const std::string& utf8) {
        for (const wchar_t c : platform::Utf16(utf8)) Word(c);
        Word(0);
    }
    void AlignToDword() {
        if (words_.size() % 2) Word(0);
    }
    std::vector<uint16_t> Take() { return std::move(words_); }

private:
    std::vector<uint16_t> words_;
};

}  // namespace

std::vector<uint16_t> InMemoryTemplate(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: an extended template
    out.Dword(0);      // helpID
    out.Dword(0);      // exStyle
    out.Dword(DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU |
              (dialog.minimizeBox ? WS_MINIMIZEBOX : 0u));
    out.Word(static_cast<uint32_t>(dialog.controls.size()));
    out.Word(0);  // x and y: the window is placed by the binding
    out.Word(0);
    out.Word(dialog.width);
    out.Word(dialog.height);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(dialog.caption);
    out.Word(8);    // point size
    out.Word(400);  // weight
    out.Word(0);    // italic, character set
    out.Text("MS Shell Dlg");
    for (const ControlTemplate& c : dialog.controls) {
        const NativeControl native = Native(c);
        const int height = c.kind == ControlKind::ComboBox
                               ? c.height + kDroppedLineUnits * static_cast<int>(c.items.size())
                               : c.height;
        out.AlignToDword();
        out.Dword(0);  // helpID
        out.Dword(native.exStyle);
        out.Dword(native.style | CommonStyle(c.style));
        out.Word(c.x);
        out.Word(c.y);
        out.Word(c.width);
        out.Word(height);
        out.Dword(static_cast<uint32_t>(c.id));  // kNoId is Win32's IDC_STATIC, -1
        for (const wchar_t ch : std::wstring(native.className)) out.Word(ch);
        out.Word(0);
        out.Text(c.text);
        out.Word(0);  // no creation data
    }
    return out.Take();
}

}  // namespace orvanel
