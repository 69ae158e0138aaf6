#include "win32/Win32Dialog.h"

#include <windows.h>
#include <winsock2.h>

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "win32/DialogTemplateBuilder.h"
#include "win32/FileDialog.h"
#include "win32/MessageBox.h"
#include "win32/Resources.h"
#include "platform/Utf16.h"
#include "window/CloseOnlyLogic.h"

namespace orvanel {

namespace {

// The window's private messages: posted tasks wait to run, and a watched socket has input.
constexpr UINT kRunPostedMessage = WM_APP;
constexpr UINT kSocketMessage = WM_APP + 1;

// Commands of the system menu at or above this one are the system's own.
constexpr UINT kFirstSystemCommand = 0xF000;

void LoadCommonControls() {
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES |
                                                                         ICC_INTERNET_CLASSES |
                                                                         ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
}

HICON ProgramIcon(int width, int height) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ORVANEL_ICON),
                                         IMAGE_ICON, width, height, LR_SHARED));
}

std::wstring WindowText(HWND window) {
    std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

// The top-left corner of the primary monitor's work area, where workspace coordinates start.
POINT WorkspaceOrigin() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return {monitor.rcWork.left, monitor.rcWork.top};
}

// The IP address control holds an address as its first octet in the highest byte; the window
// interface in network byte order, the first octet in the lowest byte in memory.
LPARAM ControlAddress(uint32_t address) {
    return MAKEIPADDRESS(address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                         address >> 24);
}

uint32_t InterfaceAddress(DWORD address) {
    return uint32_t{FIRST_IPADDRESS(address)} | uint32_t{SECOND_IPADDRESS(address)} << 8 |
           uint32_t{THIRD_IPADDRESS(address)} << 16 | uint32_t{FOURTH_IPADDRESS(address)} << 24;
}

}  // namespace

Win32Dialog::Win32Dialog(const DialogTemplate& dialog, DialogLogic& logic, HWND owner)
    : logic_(logic) {
    LoadCommonControls();
    for (const ControlTemplate& c : dialog.controls)
        if (c.id != kNoId) kinds_[c.id] = c.kind;
    const std::vector<uint16_t> words = InMemoryTemplate(dialog);
    CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                               reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner, DialogProc,
                               reinterpret_cast<LPARAM>(this));
    if (!hwnd_) throw std::runtime_error("the dialog \"" + dialog.caption + "\" cannot be created");
    SetUpControls(dialog);
}

Win32Dialog::~Win32Dialog() {
    for (const auto& [socket, call] : watched_) WSAAsyncSelect(socket, hwnd_, 0, 0);
    SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    DestroyWindow(hwnd_);
}

// What the template cannot say: the combo boxes' lists, the progress bars' range, the icons;
// and the one-line labels fitted to their texts in this font.
void Win32Dialog::SetUpControls(const DialogTemplate& dialog) {
    HWND child = GetWindow(hwnd_, GW_CHILD);  // the controls come in template order
    for (const ControlTemplate& c : dialog.controls) {
        if (IsOneLineText(c)) {
            RECT place;
            GetWindowRect(child, &place);
            MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&place), 2);
            if (c.id != kNoId) oneLinePlaces_[c.id] = {place.left, place.right};
            FitOneLineText(child, place.left, place.right);
        }
        if (c.kind == ControlKind::ComboBox)
            for (const std::string& item : c.items)
                SendMessageW(child, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::Utf16(item).c_str()));
        if (c.kind == ControlKind::ProgressBar) SendMessageW(child, PBM_SETRANGE32, 0, 100);
        if (c.kind == ControlKind::Icon) {
            RECT place;
            GetClientRect(child, &place);
            SendMessageW(child, STM_SETICON,
                         reinterpret_cast<WPARAM>(ProgramIcon(place.right, place.bottom)), 0);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(
                     ProgramIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON))));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(
                     ProgramIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON))));
}

// A one-line label whose text is wider in this font than in the template's grows from its
// template place, so that its text is never cut: a right-aligned one to the left, any other
// to the right. A shorter text gives the template place back.
void Win32Dialog::FitOneLineText(HWND label, int left, int right) {
    const LONG style = GetWindowLongW(label, GWL_STYLE);
    const HDC dc = GetDC(label);
    const HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT text{};
    DrawTextW(dc, WindowText(label).c_str(), -1, &text,
              DT_CALCRECT | DT_SINGLELINE | (style & SS_NOPREFIX ? DT_NOPREFIX : 0));
    SelectObject(dc, oldFont);
    ReleaseDC(label, dc);
    RECT frame, client;
    GetWindowRect(label, &frame);
    GetClientRect(label, &client);
    const int border = (frame.right - frame.left) - client.right;
    const int width = std::max<int>(right - left, text.right + border);
    const bool rightAligned = (style & SS_TYPEMASK) == SS_RIGHT;
    POINT topLeft{frame.left, frame.top};
    ScreenToClient(hwnd_, &topLeft);
    SetWindowPos(label, nullptr, rightAligned ? right - width : left, topLeft.y, width,
                 frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Dialog::Initialize() {
    logic_.OnInitDialog(*this);
    if (!placed_) Centre();
}

// Dialogs made with CreateDialog are modeless: their keyboard navigation (Tab, Enter, Escape)
// comes from IsDialogMessage in the loop, for whichever of the thread's dialogs has the focus.
void Win32Dialog::RunUntilEnded() {
    ::ShowWindow(hwnd_, SW_SHOW);
    MSG message;
    while (!ended_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
            return;
        }
        const HWND dialog = GetAncestor(message.hwnd, GA_ROOT);
        if (dialog && IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

intptr_t __stdcall Win32Dialog::DialogProc(HWND hwnd, unsigned message, uintptr_t wParam,
                                           intptr_t lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<Win32Dialog*>(lParam);
        dialog->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* dialog = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return dialog && dialog->OnMessage(message, wParam, lParam);
}

bool Win32Dialog::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_COMMAND:
            OnControlCommand(LOWORD(wParam), HIWORD(wParam));
            return true;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) >= kFirstSystemCommand) return false;
            logic_.OnMenuCommand(static_cast<int>(wParam));
            return true;
        case WM_TIMER:
            logic_.OnTimer(static_cast<int>(wParam));
            return true;
        case WM_SHOWWINDOW:
            // Only the program's own showing and hiding, not an owner's minimising.
            if (lParam == 0) logic_.OnShowWindow(wParam != 0);
            return false;
        case kRunPostedMessage:
            posted_.RunAll();
            return true;
        case kSocketMessage:
            OnSocketEvent(wParam);
            return true;
    }
    return false;
}

// Escape, the close box and the system menu's Close come as IDCANCEL. Of the controls'
// notifications only the user's clicks and list selections pass: the others (EN_CHANGE when
// a text is set, the combo box's) are not events of the window interface.
void Win32Dialog::OnControlCommand(int id, int code) {
    if (id == IDCANCEL && code == BN_CLICKED) return logic_.OnCancel();
    const auto kind = kinds_.find(id);
    if (kind == kinds_.end()) return;
    switch (kind->second) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) logic_.OnCommand(id);
            return;
        case ControlKind::ListBox:
            if (code == LBN_SELCHANGE) logic_.OnCommand(id);
            return;
        default:
            return;
    }
}

HWND Win32Dialog::Control(int id) const {
    return GetDlgItem(hwnd_, id);
}

ControlKind Win32Dialog::Kind(int id) const {
    const auto kind = kinds_.find(id);
    return kind == kinds_.end() ? ControlKind::StaticText : kind->second;
}

// Over the owner window, or on the work area of the window's monitor.
void Win32Dialog::Centre() {
    RECT over;
    if (const HWND owner = GetWindow(hwnd_, GW_OWNER)) {
        GetWindowRect(owner, &over);
    } else {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        over = monitor.rcWork;
    }
    RECT frame;
    GetWindowRect(hwnd_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(hwnd_, nullptr, over.left + (over.right - over.left - width) / 2,
                 over.top + (over.bottom - over.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// SetDlgItemTextW raises EN_CHANGE, which OnControlCommand keeps from the logic.
void Win32Dialog::SetText(int id, const std::string& text) {
    if (Kind(id) == ControlKind::Ipv4Address) return;
    SetDlgItemTextW(hwnd_, id, platform::Utf16(text).c_str());
    const auto place = oneLinePlaces_.find(id);
    if (place != oneLinePlaces_.end())
        FitOneLineText(Control(id), place->second.first, place->second.second);
}

// An address field's text is its address, dotted, or nothing when blank.
std::string Win32Dialog::Text(int id) const {
    if (Kind(id) != ControlKind::Ipv4Address) return platform::Utf8(WindowText(Control(id)));
    const auto address = Address(id);
    if (!address) return "";
    std::string text;
    for (int shift = 0; shift < 32; shift += 8)
        text += (shift ? "." : "") + std::to_string((*address >> shift) & 0xFF);
    return text;
}

void Win32Dialog::Enable(int id, bool enable) {
    if (const HWND control = Control(id)) ::EnableWindow(control, enable);
}

bool Win32Dialog::IsEnabled(int id) const {
    const HWND control = Control(id);
    return control && IsWindowEnabled(control);
}

void Win32Dialog::Show(int id, bool show) {
    if (const HWND control = Control(id)) ::ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
}

void Win32Dialog::SetChecked(int id, bool checked) {
    CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Win32Dialog::IsChecked(int id) const {
    return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED;
}

void Win32Dialog::SetAddress(int id, std::optional<uint32_t> address) {
    if (address)
        SendDlgItemMessageW(hwnd_, id, IPM_SETADDRESS, 0, ControlAddress(*address));
    else
        SendDlgItemMessageW(hwnd_, id, IPM_CLEARADDRESS, 0, 0);
}

// A partly filled address reads its empty fields as 0.
std::optional<uint32_t> Win32Dialog::Address(int id) const {
    if (Kind(id) != ControlKind::Ipv4Address || SendDlgItemMessageW(hwnd_, id, IPM_ISBLANK, 0, 0))
        return std::nullopt;
    DWORD address = 0;
    SendDlgItemMessageW(hwnd_, id, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return InterfaceAddress(address);
}

// The logic's pixels are those of a 96 DPI screen; the window's monitor may have more.
void Win32Dialog::SetLineHeight(int id, int pixels) {
    if (Kind(id) == ControlKind::ListBox)
        SendDlgItemMessageW(hwnd_, id, LB_SETITEMHEIGHT, 0,
                            MulDiv(pixels, GetDpiForWindow(hwnd_), USER_DEFAULT_SCREEN_DPI));
}

// A sorted list box places a new line itself, as LB_ADDSTRING does; -1 is the end.
void Win32Dialog::InsertLine(int id, int index, const std::string& text) {
    const std::wstring line = platform::Utf16(text);
    const auto lineParameter = reinterpret_cast<LPARAM>(line.c_str());
    if (Kind(id) == ControlKind::ComboBox) {
        SendDlgItemMessageW(hwnd_, id, CB_INSERTSTRING, index, lineParameter);
    } else if (Kind(id) == ControlKind::ListBox) {
        const bool sorted = GetWindowLongW(Control(id), GWL_STYLE) & LBS_SORT;
        if (sorted)
            SendDlgItemMessageW(hwnd_, id, LB_ADDSTRING, 0, lineParameter);
        else
            SendDlgItemMessageW(hwnd_, id, LB_INSERTSTRING, index, lineParameter);
    }
}

void Win32Dialog::DeleteLine(int id, int index) {
    if (Kind(id) == ControlKind::ComboBox)
        SendDlgItemMessageW(hwnd_, id, CB_DELETESTRING, index, 0);
    if (Kind(id) == ControlKind::ListBox) SendDlgItemMessageW(hwnd_, id, LB_DELETESTRING, index, 0);
}

int Win32Dialog::LineCount(int id) const {
    LRESULT count = 0;
    if (Kind(id) == ControlKind::ComboBox)
        count = SendDlgItemMessageW(hwnd_, id, CB_GETCOUNT, 0, 0);
    if (Kind(id) == ControlKind::ListBox) count = SendDlgItemMessageW(hwnd_, id, LB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
}

std::string Win32Dialog::LineText(int id, int index) const {
    const bool combo = Kind(id) == ControlKind::ComboBox;
    if (!combo && Kind(id) != ControlKind::ListBox) return "";
    const LRESULT length =
        SendDlgItemMessageW(hwnd_, id, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
    if (length < 0) return "";
    std::wstring line(length + 1, L'\0');
    line.resize(SendDlgItemMessageW(hwnd_, id, combo ? CB_GETLBTEXT : LB_GETTEXT, index,
                                    reinterpret_cast<LPARAM>(line.data())));
    return platform::Utf8(line);
}

int Win32Dialog::Selection(int id) const {
    if (Kind(id) == ControlKind::ComboBox)
        return static_cast<int>(SendDlgItemMessageW(hwnd_, id, CB_GETCURSEL, 0, 0));
    if (Kind(id) == ControlKind::ListBox)
        return static_cast<int>(SendDlgItemMessageW(hwnd_, id, LB_GETCURSEL, 0, 0));
    return -1;
}

// Neither message raises a selection notification: only the user's choice does.
void Win32Dialog::Select(int id, int index) {
    if (Kind(id) == ControlKind::ComboBox) SendDlgItemMessageW(hwnd_, id, CB_SETCURSEL, index, 0);
    if (Kind(id) == ControlKind::ListBox) SendDlgItemMessageW(hwnd_, id, LB_SETCURSEL, index, 0);
}

void Win32Dialog::SetProgressRange(int id, int maximum) {
    SendDlgItemMessageW(hwnd_, id, PBM_SETRANGE32, 0, maximum);
}

// The progress bar sets a position past its range to the range's end: the bar shows full.
void Win32Dialog::SetProgressPosition(int id, int position) {
    SendDlgItemMessageW(hwnd_, id, PBM_SETPOS, position, 0);
}

void Win32Dialog::AddMenuItem(int command, const std::string& text) {
    const HMENU menu = GetSystemMenu(hwnd_, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, command, platform::Utf16(text).c_str());
}

// The keyboard's state as of the message being handled, not as it is by now.
bool Win32Dialog::IsShiftHeld() const {
    return GetKeyState(VK_SHIFT) < 0;
}

MessageResult Win32Dialog::ShowMessage(const std::string& text, const std::string& title,
                                       MessageIcon icon, MessageButtons buttons) {
    return ShowMessageBox(hwnd_, text, title, icon, buttons);
}

// Modal over this window: it takes no input until the box ends, and has the focus again after.
void Win32Dialog::RunModal(const DialogTemplate& dialog) {
    CloseOnlyLogic logic;
    Win32Dialog box(dialog, logic, hwnd_);
    box.Initialize();
    ::EnableWindow(hwnd_, FALSE);
    box.RunUntilEnded();
    ::EnableWindow(hwnd_, TRUE);
}

std::optional<std::string> Win32Dialog::ChooseFileToOpen(const std::string& filter) {
    return orvanel::ChooseFileToOpen(hwnd_, filter);
}

void Win32Dialog::StartTimer(int id, int periodMs) {
    SetTimer(hwnd_, id, periodMs, nullptr);
}

void Win32Dialog::StopTimer(int id) {
    KillTimer(hwnd_, id);
}

// A private message wakes the window thread; tasks posted before it runs share it. A posted
// message dies with the window, and the tasks with this object.
void Win32Dialog::Post(std::function<void()> task) {
    if (posted_.Push(std::move(task))) PostMessageW(hwnd_, kRunPostedMessage, 0, 0);
}

// A descriptor here is a socket's handle. Winsock posts the window a message when input
// arrives and, after each read, again while input is left: any message loop serves the
// sockets, a modal box's or the open-file dialog's too. The socket is non-blocking from then on.
void Win32Dialog::WatchReadable(int descriptor, std::function<void()> onReadable) {
    const auto socket = static_cast<uintptr_t>(descriptor);
    watched_[socket] = std::move(onReadable);
    WSAAsyncSelect(socket, hwnd_, kSocketMessage, FD_READ);
}

// Messages already queued for the socket find it unwatched and are dropped.
void Win32Dialog::StopWatching(int descriptor) {
    const auto socket = static_cast<uintptr_t>(descriptor);
    if (watched_.erase(socket)) WSAAsyncSelect(socket, hwnd_, 0, 0);
}

// A copy is called: the call may stop watching its own socket.
void Win32Dialog::OnSocketEvent(uintptr_t socket) {
    const auto found = watched_.find(socket);
    if (found == watched_.end()) return;
    const std::function<void()> call = found->second;
    call();
}

// Windows keeps the restored frame in workspace coordinates, as the window interface does.
WindowPlacement Win32Dialog::Placement() const {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(hwnd_, &placement);
    const RECT& r = placement.rcNormalPosition;
    return {IsIconic(hwnd_) != FALSE, {r.left, r.top, r.right, r.bottom}};
}

// A frame on no monitor (its monitor has been removed since) would leave the window out of
// reach: it is centred instead. A hidden window stays hidden.
void Win32Dialog::SetPlacement(const WindowPlacement& placement) {
    placed_ = true;
    const WindowRect& r = placement.restored;
    const POINT origin = WorkspaceOrigin();
    const RECT onScreen{r.left + origin.x, r.top + origin.y, r.right + origin.x,
                        r.bottom + origin.y};
    if (!MonitorFromRect(&onScreen, MONITOR_DEFAULTTONULL)) return Centre();
    WINDOWPLACEMENT native{};
    native.length = sizeof native;
    GetWindowPlacement(hwnd_, &native);
    native.flags = 0;
    native.rcNormalPosition = {r.left, r.top, r.right, r.bottom};
    if (!IsWindowVisible(hwnd_)) native.showCmd = SW_HIDE;
    SetWindowPlacement(hwnd_, &native);
}

void Win32Dialog::ShowWindow(bool show) {
    ::ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
}

void Win32Dialog::EnableWindow(bool enable) {
    ::EnableWindow(hwnd_, enable);
}

void Win32Dialog::BringToTop() {
    SetForegroundWindow(hwnd_);
    BringWindowToTop(hwnd_);
}

// Ends the run of RunUntilEnded; the window hides, as a dialog that ends does.
void Win32Dialog::EndDialog() {
    ended_ = true;
    ::ShowWindow(hwnd_, SW_HIDE);
}

}  // namespace orvanel
