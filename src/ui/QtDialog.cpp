/*
 * Builds a Qt window from a dialog template and connects it in both directions to a DialogLogic.
 * Build places the controls and files those with an ID in controls_, through which the text, list
 * and state methods reach them; user events go the other way, as calls on logic_. The constructor
 * sets the font before Build measures with it, and Initialize has to follow before the window is
 * shown. Posted tasks pass through posted_ and an eventfd, so that they run in the window's
 * thread. Closing is left to the logic, which ends the window with EndDialog.
 */
#include "ui/QtDialog.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>

#include "ui/FileFilter.h"
#include "ui/Ipv4AddressEdit.h"
#include "ui/MessageBox.h"
#include "window/CloseOnlyLogic.h"

namespace orvanel {

namespace {

// Dialog units as the dialog's font measures them: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetricsF metrics(font);
        // The mean advance of the 52 letters, kept fractional so that rounding happens once, on
        // the final pixel value.
        baseX_ = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
        baseY_ = metrics.height();
    }
    // With an average width of 6 pixels, 50 units become 50 * 6 / 4 = 75 pixels.
    int X(int units) const { return qRound(units * baseX_ / 4); }
    int Y(int units) const { return qRound(units * baseY_ / 8); }
    QRect Rect(const ControlTemplate& c) const {
        return QRect(X(c.x), Y(c.y), X(c.width), Y(c.height));
    }

private:
    qreal baseX_;
    qreal baseY_;
};

// A one-line label whose text is wider in this font than in the template's grows, so that
// its text is never cut: a right-aligned one to the left, any other to the right.
QRect FittedPlace(const QLabel& label, QRect place) {
    const int width = std::max(place.width(), label.sizeHint().width());
    // QRect::right() is left + width - 1, hence the + 1. A place at 10, 40 wide, has its right
    // edge at 49; a text 50 wide moves the left edge to 0 and leaves the right one at 49.
    if (label.alignment() & Qt::AlignRight)
        place.setLeft(place.right() + 1 - width);
    else
        place.setWidth(width);
    return place;
}

// The frame's top line runs through the middle of the title, where the template expects it
// (Qt's own styles draw it a whole line lower, across the first controls inside); the title
// starts a character's width in.
QString GroupBoxStyle(const DialogUnits& units) {
    return QString("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; "
                   "margin-top: %1px; }"
                   "QGroupBox::title { subcontrol-origin: margin; left: %2px; padding: 0 2px; }")
        .arg(units.Y(kLineUnits / 2))
        .arg(units.X(4));
}

// The application's font family at a fixed 8 points; every dialog unit is measured from it.
QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

// Creates the widget for a template entry without placing it; Build sets geometry, visibility and
// focus. The parent owns the widget. A kind outside the enumeration gives nullptr, which Build
// does not expect.
QWidget* MakeControl(const ControlTemplate& c, QWidget* parent) {
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
        case ControlKind::ListBox: {
            auto* list = new QListWidget(parent);
            // A sorted list chooses the place of an inserted line itself, whatever index
            // InsertLine passes.
            list->setSortingEnabled(c.style & kSorted);
            return list;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly(c.style & kReadOnly);
            return edit;
        }
        case ControlKind::Ipv4Address:
            return new Ipv4AddressEdit(parent);
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            // Without this, Enter in the edit field would add the typed text to the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            for (const auto& item : c.items) combo->addItem(QString::fromStdString(item));
            // Qt selects the first item added to an empty combo box; the box has to start with no
            // selection and an empty field.
            combo->setCurrentIndex(-1);
            return combo;
        }
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, parent);
            // Qt makes buttons in a dialog auto-default, so Enter would press whichever has the
            // focus. Only the template's default button is to react to Enter from elsewhere.
            button->setAutoDefault(false);
            button->setDefault(c.kind == ControlKind::DefaultPushButton);
            return button;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::StaticText: {
            auto* label = new QLabel(text, parent);
            // Qt would otherwise guess the format and could render a text containing tags as rich
            // text.
            label->setTextFormat(Qt::PlainText);
            if (c.style & kRightAligned) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c.style & kSunken) {
                // The text a pixel inside the edge, as a sunken field draws it; Qt's usual
                // indent of half a character leaves the template's texts too little room.
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                label->setIndent(1);
            }
            label->setWordWrap(!IsOneLineText(c));
            return label;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, parent);
            // The controls inside the frame are its siblings, not its children, so the group box
            // must let clicks through to them.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        }
        // The picture is set in Build, once the label has its size.
        case ControlKind::Icon: {
            auto* icon = new QLabel(parent);
            return icon;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            return bar;
        }
    }
    return nullptr;
}

// Window positions count from the top-left corner of the primary screen's work area, on
// whichever screen the window is, so that one stored on any monitor is restored there.
QPoint WorkspaceOrigin() {
    return QGuiApplication::primaryScreen()->availableGeometry().topLeft();
}

bool IsOnAScreen(const QRect& frame) {
    const auto screens = QGuiApplication::screens();
    // The smallest overlap with one screen is enough.
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen* screen) {
        return screen->geometry().intersects(frame);
    });
}

}  // namespace

// The logic is held by reference and must outlive the window. The eventfd is created before the
// notifier that listens on it, in the order the members are declared. Qt::Widget is zero and so
// adds no flag when there is no minimize box.
QtDialog::QtDialog(const DialogTemplate& dialog, DialogLogic& logic, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint |
                          (dialog.minimizeBox ? Qt::WindowMinimizeButtonHint : Qt::Widget)),
      logic_(logic),
      menu_(new QMenu(this)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wakeNotifier_(new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this)) {
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &QtDialog::RunPosted);
    // Must come before Build, which converts the template's units with font().
    setFont(DialogFont());
    setWindowTitle(QString::fromStdString(dialog.caption));
    Build(dialog);
    if (dialog.minimizeBox) menu_->addAction(tr("Mi&nimize"), this, &QWidget::showMinimized);
    // The call is virtual and lands in this class's reject, so the menu's Close asks the logic as
    // Escape does.
    menu_->addAction(tr("&Close"), this, &QDialog::reject);
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this, [this] { menu_->exec(mapToGlobal(QPoint(0, 0))); });
}

QtDialog::~QtDialog() {
    // Qt requires a notifier to be gone or disabled before its descriptor is closed; left to the
    // parent's cleanup, it would outlive the descriptor.
    delete wakeNotifier_;
    ::close(wakeFd_);
}

void QtDialog::Build(const DialogTemplate& dialog) {
    const DialogUnits units(font());
    setFixedSize(units.X(dialog.width), units.Y(dialog.height));
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& c : dialog.controls) {
        QWidget* widget = MakeControl(c, this);
        const QRect place = units.Rect(c);
        // The cast to QLabel relies on IsOneLineText accepting only entries that MakeControl turns
        // into a label.
        if (IsOneLineText(c)) {
            widget->setGeometry(FittedPlace(*static_cast<QLabel*>(widget), place));
            // The template's place is stored, not the fitted one, so that SetLabelText can also
            // shrink a label again.
            if (c.id != kNoId) oneLinePlaces_[c.id] = place;
        } else {
            widget->setGeometry(place);
        }
        widget->setEnabled(!(c.style & kDisabled));
        widget->setVisible(!(c.style & kHidden));
        if (c.kind == ControlKind::GroupBox) {
            // Puts the frame beneath the controls created before it; those created later are
            // stacked above it anyway.
            widget->lower();
            widget->setStyleSheet(GroupBoxStyle(units));
        }
        // The pixmap is scaled to the label's size, so this has to follow setGeometry.
        if (c.kind == ControlKind::Icon)
            static_cast<QLabel*>(widget)->setPixmap(windowIcon().pixmap(widget->size()));
        if (c.style & kTabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            // Tabbing follows the template's order: each tab stop is chained to the one before it.
            if (previousTabStop) setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        } else if (c.kind == ControlKind::ListBox) {
            // Keeps the list out of the tab order while a click can still focus it.
            widget->setFocusPolicy(Qt::ClickFocus);
        }
        // A control without an ID stays on the window but cannot be reached by the logic and
        // reports nothing to it.
        if (c.id == kNoId) continue;
        controls_[c.id] = widget;
        // Copied for the lambdas, which outlive both the loop's reference and perhaps the
        // template.
        const int id = c.id;
        // The clicked signal is not raised by setChecked, so SetChecked causes no OnCommand.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            connect(button, &QAbstractButton::clicked, this, [this, id] { logic_.OnCommand(id); });
        // Unlike clicked, this signal also follows changes made in code; the list methods
        // therefore block it while they work.
        if (auto* list = qobject_cast<QListWidget*>(widget))
            connect(list, &QListWidget::currentRowChanged, this, [this, id] { logic_.OnCommand(id); });
    }
}

// OnInitDialog may call SetPlacement, which sets placed_ and so prevents the centring. Called
// once, before the window is shown.
void QtDialog::Initialize() {
    logic_.OnInitDialog(*this);
    if (!placed_) Centre();
}

// Over the owner window, or on the screen.
void QtDialog::Centre() {
    const QRect screen = (parentWidget() ? parentWidget()->screen() : this->screen())->availableGeometry();
    const QRect over = parentWidget() ? parentWidget()->frameGeometry() : screen;
    // Over an owner at (100, 100) of 800 by 600, center() is (499, 399); a window of 400 by 300
    // goes to (299, 249).
    move(over.center() - QPoint(width() / 2, height() / 2));
}

// An unknown ID gives nullptr. The callers pass that through qobject_cast or test it, so for them
// an unknown ID or a control of the wrong type means no action or an empty result.
QWidget* QtDialog::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// The first matching type decides; check boxes and push buttons share the QAbstractButton branch.
void QtDialog::SetText(int id, const std::string& text) {
    const QString value = QString::fromStdString(text);
    QWidget* widget = control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(value);
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setEditText(value);
    else if (auto* label = qobject_cast<QLabel*>(widget)) SetLabelText(id, *label, value);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(value);
}

void QtDialog::SetLabelText(int id, QLabel& label, const QString& text) {
    label.setText(text);
    // Fitting from the current geometry would let the label grow but not shrink. A label that
    // wraps or is not in the map keeps its place.
    const auto place = oneLinePlaces_.find(id);
    if (place != oneLinePlaces_.end()) label.setGeometry(FittedPlace(label, place->second));
}

std::string QtDialog::Text(int id) const {
    QWidget* widget = control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    // The combo box is editable, so this is the text in its field, even if it matches no item.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    if (auto* address = qobject_cast<Ipv4AddressEdit*>(widget)) return address->text().toStdString();
    return "";
}

void QtDialog::Enable(int id, bool enable) {
    if (QWidget* widget = control(id)) widget->setEnabled(enable);
}

// Also false while the whole window is disabled by EnableWindow, since Qt disables the children
// with it.
bool QtDialog::IsEnabled(int id) const {
    QWidget* widget = control(id);
    return widget && widget->isEnabled();
}

void QtDialog::Show(int id, bool show) {
    if (QWidget* widget = control(id)) widget->setVisible(show);
}

void QtDialog::SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(control(id))) button->setChecked(checked);
}

bool QtDialog::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(control(id));
    return button && button->isChecked();
}

void QtDialog::SetAddress(int id, std::optional<uint32_t> address) {
    if (auto* edit = qobject_cast<Ipv4AddressEdit*>(control(id))) edit->setAddress(address);
}

std::optional<uint32_t> QtDialog::Address(int id) const {
    auto* edit = qobject_cast<Ipv4AddressEdit*>(control(id));
    return edit ? edit->address() : std::nullopt;
}

void QtDialog::SetLineHeight(int id, int pixels) {
    // Replaces any style sheet the list had before.
    if (auto* list = qobject_cast<QListWidget*>(control(id)))
        list->setStyleSheet(QString("QListWidget::item { height: %1px; }").arg(pixels));
}

void QtDialog::InsertLine(int id, int index, const std::string& text) {
    const QString line = QString::fromStdString(text);
    if (auto* list = qobject_cast<QListWidget*>(control(id))) {
        // Inserting above the current line shifts its row, which would otherwise reach the logic
        // as a user's selection. Only the list's own signals are blocked; its model still updates
        // the view.
        const QSignalBlocker quiet(list);
        // A negative index appends: with three lines, -1 becomes 3.
        list->insertItem(index < 0 ? list->count() : index, line);
    } else if (auto* combo = qobject_cast<QComboBox*>(control(id))) {
        combo->insertItem(index < 0 ? combo->count() : index, line);
    }
}

void QtDialog::DeleteLine(int id, int index) {
    if (auto* list = qobject_cast<QListWidget*>(control(id))) {
        // Removing the current line makes Qt move to a neighbour, which must not be reported as a
        // user's choice.
        const QSignalBlocker quiet(list);
        // takeItem gives up ownership, so the item has to be deleted here. It returns nullptr for
        // an index out of range, and the delete then does nothing.
        delete list->takeItem(index);
    } else if (auto* combo = qobject_cast<QComboBox*>(control(id))) {
        combo->removeItem(index);
    }
}

int QtDialog::LineCount(int id) const {
    if (auto* list = qobject_cast<QListWidget*>(control(id))) return list->count();
    if (auto* combo = qobject_cast<QComboBox*>(control(id))) return combo->count();
    return 0;
}

std::string QtDialog::LineText(int id, int index) const {
    // An index out of range has no item and gives an empty text.
    if (auto* list = qobject_cast<QListWidget*>(control(id)))
        return list->item(index) ? list->item(index)->text().toStdString() : "";
    if (auto* combo = qobject_cast<QComboBox*>(control(id))) return combo->itemText(index).toStdString();
    return "";
}

// -1 means that nothing is selected, and is also the answer for a control that is neither list nor
// combo box.
int QtDialog::Selection(int id) const {
    if (auto* list = qobject_cast<QListWidget*>(control(id))) return list->currentRow();
    if (auto* combo = qobject_cast<QComboBox*>(control(id))) return combo->currentIndex();
    return -1;
}

void QtDialog::Select(int id, int index) {
    if (auto* list = qobject_cast<QListWidget*>(control(id))) {
        // Keeps a selection made by the logic from coming back to it as OnCommand.
        const QSignalBlocker quiet(list);
        list->setCurrentRow(index);
    } else if (auto* combo = qobject_cast<QComboBox*>(control(id))) {
        combo->setCurrentIndex(index);
    }
}

void QtDialog::SetProgressRange(int id, int maximum) {
    // With a maximum of 0, Qt shows a busy indicator instead of a proportion.
    if (auto* bar = qobject_cast<QProgressBar*>(control(id))) bar->setRange(0, maximum);
}

// Qt ignores a value outside the range; past the end means full.
void QtDialog::SetProgressPosition(int id, int position) {
    // In a range of 0 to 100, 130 becomes 100 and -5 becomes 0.
    if (auto* bar = qobject_cast<QProgressBar*>(control(id)))
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void QtDialog::AddMenuItem(int command, const std::string& text) {
    // Added items follow the constructor's entries, each set off by its own separator.
    menu_->addSeparator();
    menu_->addAction(QString::fromStdString(text), this, [this, command] { logic_.OnMenuCommand(command); });
}

// The modifiers of the input event being handled, not the keyboard's state by now.
bool QtDialog::IsShiftHeld() const {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

MessageResult QtDialog::ShowMessage(const std::string& text, const std::string& title,
                                    MessageIcon icon, MessageButtons buttons) {
    // The box runs a nested event loop: timers, watched descriptors and posted tasks can still
    // call the logic before this returns.
    return RunMessageBox(this, text, title, icon, buttons);
}

void QtDialog::RunModal(const DialogTemplate& dialog) {
    // Declared before the box, which refers to it, so that it is destroyed after it.
    CloseOnlyLogic logic;
    QtDialog box(dialog, logic, this);
    box.Initialize();
    box.exec();
}

std::optional<std::string> QtDialog::ChooseFileToOpen(const std::string& filter) {
    QFileDialog dialog(this, QString(), QString(), QtFileFilter(filter));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Keeps the user from creating, renaming or deleting files in the dialog.
    dialog.setOption(QFileDialog::ReadOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void QtDialog::StartTimer(int id, int periodMs) {
    // A reference into the map, so that the timer created below is stored under its ID. Later
    // calls reuse it, and start then restarts it with the new period.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QString("timer %1").arg(id));  // findable by its ID
        connect(timer, &QTimer::timeout, this, [this, id] { logic_.OnTimer(id); });
    }
    timer->start(periodMs);
}

void QtDialog::StopTimer(int id) {
    // An unknown ID leaves a null entry in the map, which StartTimer treats as a timer still to be
    // made.
    if (QTimer* timer = timers_[id]) timer->stop();
}

void QtDialog::WatchReadable(int descriptor, std::function<void()> onReadable) {
    // Qt does not support two read notifiers on one descriptor, so a new watch replaces the old.
    StopWatching(descriptor);
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this,
            [call = std::move(onReadable)] { call(); });
    watched_[descriptor] = notifier;
}

// The call may be the notifier's own, and the descriptor may be closed and opened again
// before the event loop returns: the notifier is disabled at once and deleted later.
void QtDialog::StopWatching(int descriptor) {
    const auto found = watched_.find(descriptor);
    if (found == watched_.end()) return;
    found->second->setEnabled(false);
    found->second->deleteLater();
    watched_.erase(found);
}

// Queued for this window's thread and dropped if the window is gone first.
void QtDialog::Post(std::function<void()> task) {
    if (!posted_.Push(std::move(task))) return;
    // An eventfd takes an eight-byte number and adds it to its counter. Three writes before the
    // window thread wakes make the counter 3, and a single read clears it.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void QtDialog::RunPosted() {
    uint64_t count;
    // The counter is cleared before the tasks run: a wake-up written during RunAll then stays
    // pending, where a read afterwards would swallow it. The descriptor is non-blocking, so an
    // empty counter cannot stall the window.
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
    posted_.RunAll();
}

WindowPlacement QtDialog::Placement() const {
    QRect frame = frameGeometry();
    // normalGeometry leaves out the window frame, so the frame's offset is taken off. A normal
    // position of (104, 130) with borders of 4 and 30 gives a frame at (100, 100).
    if (isMinimized() && normalGeometry().isValid())
        frame.moveTopLeft(normalGeometry().topLeft() - (geometry().topLeft() - frame.topLeft()));
    frame.translate(-WorkspaceOrigin());
    // Right and bottom are one past the last pixel, unlike QRect::right(), so that right - left is
    // the width, as SetPlacement computes it.
    return {isMinimized(), {frame.left(), frame.top(), frame.left() + frame.width(),
                            frame.top() + frame.height()}};
}

// A place on no screen (its monitor has been removed since) would leave the window out of
// reach: it is centred instead.
void QtDialog::SetPlacement(const WindowPlacement& placement) {
    const WindowRect& r = placement.restored;
    // The size serves only the test for a screen; Build has fixed the window's own size, and just
    // the position is applied. Both the stored corner and move() refer to the frame.
    const QRect frame =
        QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).translated(WorkspaceOrigin());
    if (IsOnAScreen(frame))
        move(frame.topLeft());
    else
        Centre();
    // Set even when the window was centred, since Initialize has nothing left to do in either
    // case.
    placed_ = true;
}

void QtDialog::ShowWindow(bool show) { setVisible(show); }

void QtDialog::EnableWindow(bool enable) { setEnabled(enable); }

void QtDialog::BringToTop() {
    raise();
    activateWindow();
}

// Calls done directly because reject is overridden to ask the logic. It hides the window and emits
// finished, which ends a modal loop waiting for it; the result code carries no meaning.
void QtDialog::EndDialog() { QDialog::done(QDialog::Rejected); }

// The base class is not called, so the window stays open until the logic calls EndDialog.
void QtDialog::reject() { logic_.OnCancel(); }

void QtDialog::contextMenuEvent(QContextMenuEvent* event) { menu_->exec(event->globalPos()); }

// Only the program's own showing and hiding, not the window system's mapping changes.
void QtDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) logic_.OnShowWindow(true);
}

void QtDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) logic_.OnShowWindow(false);
}

}  // namespace orvanel
