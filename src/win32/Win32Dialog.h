#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "window/PostedTasks.h"
#include "window/Window.h"

struct HWND__;  // windows.h's window handle, without windows.h

namespace orvanel {

// A native dialog built from its template, showing the window interface to its logic:
// controls are found by ID, clicks and selection changes made by the user become OnCommand,
// timers OnTimer, Escape, the close box and the system menu's Close OnCancel. Changes the
// logic makes itself raise no events: of the notifications Win32 sends (EN_CHANGE for a text
// set, for one) only a button's click and a list box's selection change reach the logic.
class Win32Dialog : public Window {
public:
    // Built hidden, owned by owner when given.
    Win32Dialog(const DialogTemplate& dialog, DialogLogic& logic, HWND__* owner = nullptr);
    ~Win32Dialog() override;
    Win32Dialog(const Win32Dialog&) = delete;
    Win32Dialog& operator=(const Win32Dialog&) = delete;

    // Runs the logic's initialisation and centres the window unless the logic placed it.
    void Initialize();
    // Shows the window and runs the thread's messages until the logic ends it.
    void RunUntilEnded();
    HWND__* handle() const { return hwnd_; }

    void SetText(int id, const std::string& text) override;
    std::string Text(int id) const override;
    void Enable(int id, bool enable) override;
    bool IsEnabled(int id) const override;
    void Show(int id, bool show) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetAddress(int id, std::optional<uint32_t> address) override;
    std::optional<uint32_t> Address(int id) const override;
    void SetLineHeight(int id, int pixels) override;
    void InsertLine(int id, int index, const std::string& text) override;
    void DeleteLine(int id, int index) override;
    int LineCount(int id) const override;
    std::string LineText(int id, int index) const override;
    int Selection(int id) const override;
    void Select(int id, int index) override;
    void SetProgressRange(int id, int maximum) override;
    void SetProgressPosition(int id, int position) override;
    void AddMenuItem(int command, const std::string& text) override;
    bool IsShiftHeld() const override;
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    void RunModal(const DialogTemplate& dialog) override;
    std::optional<std::string> ChooseFileToOpen(const std::string& filter) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    void Post(std::function<void()> task) override;
    void WatchReadable(int descriptor, std::function<void()> onReadable) override;
    void StopWatching(int descriptor) override;
    WindowPlacement Placement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    void ShowWindow(bool show) override;
    void EnableWindow(bool enable) override;
    void BringToTop() override;
    void EndDialog() override;

private:
    static intptr_t __stdcall DialogProc(HWND__* hwnd, unsigned message, uintptr_t wParam,
                                         intptr_t lParam);
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void OnControlCommand(int id, int code);
    void SetUpControls(const DialogTemplate& dialog);
    void FitOneLineText(HWND__* label, int left, int right);
    HWND__* Control(int id) const;
    ControlKind Kind(int id) const;
    void Centre();
    void OnSocketEvent(uintptr_t socket);

    DialogLogic& logic_;
    HWND__* hwnd_ = nullptr;
    std::map<int, ControlKind> kinds_;
    // The template's places (left and right, in pixels) of the one-line labels with IDs: each
    // new text fits from there.
    std::map<int, std::pair<int, int>> oneLinePlaces_;
    std::map<uintptr_t, std::function<void()>> watched_;
    bool placed_ = false;
    bool ended_ = false;
    PostedTasks posted_;
};

}  // namespace orvanel
