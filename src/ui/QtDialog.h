#pragma once

#include <QDialog>
#include <QRect>

#include <functional>
#include <map>

#include "window/PostedTasks.h"
#include "window/Window.h"

class QLabel;
class QMenu;
class QSocketNotifier;
class QTimer;

namespace orvanel {

// A dialog built from its template, showing the window interface to its logic: controls
// are found by ID, clicks and selection changes made by the user become OnCommand, timers
// OnTimer, Escape and the close box OnCancel. Changes the logic makes itself raise no
// events, as with native dialogs.
class QtDialog : public QDialog, public Window {
public:
    QtDialog(const DialogTemplate& dialog, DialogLogic& logic, QWidget* parent = nullptr);
    ~QtDialog() override;

    // Runs the logic's initialisation and centres the window unless the logic placed it.
    void Initialize();
    QWidget* control(int id) const;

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

    // The window's own menu: Minimize, Close and the items the logic added. It opens on a
    // right click and on Alt+Space, as a system menu does.
    QMenu* windowMenu() const { return menu_; }

protected:
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Build(const DialogTemplate& dialog);
    void Centre();
    void SetLabelText(int id, QLabel& label, const QString& text);
    void RunPosted();

    DialogLogic& logic_;
    std::map<int, QWidget*> controls_;
    // The template's places of the one-line labels with IDs: each new text fits from there.
    std::map<int, QRect> oneLinePlaces_;
    std::map<int, QTimer*> timers_;
    std::map<int, QSocketNotifier*> watched_;
    QMenu* menu_;
    bool placed_ = false;
    // Tasks posted from other threads; an eventfd wakes the window thread to run them.
    PostedTasks posted_;
    int wakeFd_;
    QSocketNotifier* wakeNotifier_;
};

}  // namespace orvanel
