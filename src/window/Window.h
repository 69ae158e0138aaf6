#pragma once

// What the windows' logic needs from a window, without knowing the toolkit: controls by
// their IDs, message boxes, timers, descriptors watched for input, tasks posted to the window
// thread, and placement. Every call but Post is made on the window thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window/DialogTemplate.h"

namespace orvanel {

enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageResult { Ok, Cancel, Yes, No };

// Screen position of the window's restored (not minimised) frame, in workspace coordinates:
// from the top-left corner of the primary screen's work area, negative on a monitor left of
// or above it.
struct WindowRect {
    int32_t left, top, right, bottom;
};
struct WindowPlacement {
    bool minimized;
    WindowRect restored;
};

class Window {
public:
    virtual ~Window() = default;

    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string Text(int id) const = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void Show(int id, bool show) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;

    // IPv4 address controls: blank (nothing) or an address in network byte order.
    virtual void SetAddress(int id, std::optional<uint32_t> address) = 0;
    virtual std::optional<uint32_t> Address(int id) const = 0;

    // List boxes and combo boxes: lines by position; -1 selects nothing.
    virtual void SetLineHeight(int id, int pixels) = 0;
    virtual void InsertLine(int id, int index, const std::string& text) = 0;
    virtual void DeleteLine(int id, int index) = 0;
    virtual int LineCount(int id) const = 0;
    virtual std::string LineText(int id, int index) const = 0;
    virtual int Selection(int id) const = 0;
    virtual void Select(int id, int index) = 0;

    // Progress bars run from 0 to maximum; a position past the maximum shows the bar full.
    virtual void SetProgressRange(int id, int maximum) = 0;
    virtual void SetProgressPosition(int id, int position) = 0;

    // Adds a separator and an item to the window's own menu; choosing it calls the logic's
    // OnMenuCommand with the command number.
    virtual void AddMenuItem(int command, const std::string& text) = 0;

    // Whether Shift is held as the event being handled happens.
    virtual bool IsShiftHeld() const = 0;

    // A Yes/No box has No as its default button.
    virtual MessageResult ShowMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    // Runs a dialog without logic of its own (an About box) modally over this window.
    virtual void RunModal(const DialogTemplate& dialog) = 0;

    // An open-file dialog over this window. The filter lists description and pattern pairs,
    // each ended by "|", the list ended by one more "|": "Text files (*.txt)|*.txt||".
    // Returns the chosen file's full path, or nothing when the user cancelled.
    virtual std::optional<std::string> ChooseFileToOpen(const std::string& filter) = 0;

    // Starting a running timer restarts its period.
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;
    // Runs the task on the window thread later, in posting order; callable from any thread.
    virtual void Post(std::function<void()> task) = 0;
    // Calls onReadable on the window thread whenever input waits on the descriptor, until
    // StopWatching; it is called again as long as input is left waiting. Watching a descriptor
    // again replaces its call; stopping a descriptor not watched does nothing.
    virtual void WatchReadable(int descriptor, std::function<void()> onReadable) = 0;
    virtual void StopWatching(int descriptor) = 0;

    virtual WindowPlacement Placement() const = 0;
    // A restored frame that lies on no screen centres the window instead.
    virtual void SetPlacement(const WindowPlacement& placement) = 0;
    // The window itself, for windows that are not run modally.
    virtual void ShowWindow(bool show) = 0;
    virtual void EnableWindow(bool enable) = 0;
    virtual void BringToTop() = 0;
    // Ends the window's modal run.
    virtual void EndDialog() = 0;
};

// The events of a window, as its logic receives them on the window thread.
class DialogLogic;

// Creates windows and runs them; message boxes without an owner window.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Builds the dialog, hands it to the logic's OnInitDialog and runs it modally until the
    // logic ends it.
    virtual void RunModal(const DialogTemplate& dialog, DialogLogic& logic) = 0;
    // Builds the dialog hidden and hands it to the logic's OnInitDialog. It takes input
    // beside other windows while shown, and lives as long as the returned window.
    virtual std::unique_ptr<Window> CreateModeless(const DialogTemplate& dialog,
                                                   DialogLogic& logic) = 0;
    // A Yes/No box has No as its default button.
    virtual MessageResult ShowMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon, MessageButtons buttons) = 0;
};

class DialogLogic {
public:
    virtual ~DialogLogic() = default;
    // The window and its controls exist; it is not shown yet.
    virtual void OnInitDialog(Window& window) = 0;
    // A button was clicked, a check box toggled, or a list box's selection changed.
    virtual void OnCommand(int id) = 0;
    virtual void OnTimer(int id) = 0;
    // Escape, the close box, or Close on the window's menu.
    virtual void OnCancel() = 0;
    // An item of the window's menu beyond the standard ones.
    virtual void OnMenuCommand(int command) = 0;
    // The window was shown or hidden by the program.
    virtual void OnShowWindow(bool /*shown*/) {}
};

}  // namespace orvanel
