/*
 * Builds one address box from four line edits and routes their keys through a shared event filter.
 * Two paths move the focus on: textEdited after a third digit, and a typed dot in eventFilter.
 * They share movedOnTo_, which the first sets and the next key press clears, so that the end of
 * one octet does not move the focus twice. The number that address and setAddress exchange has the
 * first octet in its lowest byte.
 */
#include "ui/Ipv4AddressEdit.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <utility>

#include "platform/Ipv4.h"

namespace orvanel {

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QFrame(parent) {
    // Looks like one edit box: a frame around borderless octet fields and their dots.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    for (size_t i = 0; i < octets_.size(); ++i) {
        if (i > 0) layout->addWidget(new QLabel(".", this));
        auto* octet = new QLineEdit(this);
        octet->setFrame(false);
        octet->setAlignment(Qt::AlignCenter);
        octet->setMaxLength(3);
        // 0 to 255 only, even while typing.
        static const QRegularExpression kOctet("25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9]");
        octet->setValidator(new QRegularExpressionValidator(kOctet, octet));
        octet->installEventFilter(this);
        // textEdited fires for the user's edits and not for setText, so setAddress leaves the
        // focus where it is.
        connect(octet, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i + 1 < octets_.size()) {
                MoveTo(i + 1);
                movedOnTo_ = octets_[i + 1];
            }
        });
        layout->addWidget(octet, 1);
        octets_[i] = octet;
    }
    setFocusProxy(octets_[0]);
    setFocusPolicy(Qt::StrongFocus);
}

std::optional<uint32_t> Ipv4AddressEdit::address() const {
    bool blank = true;
    uint8_t bytes[4] = {};
    for (size_t i = 0; i < octets_.size(); ++i) {
        blank = blank && octets_[i]->text().isEmpty();
        // An empty field converts to 0; the validator and the mask in setAddress keep the others
        // within a byte.
        bytes[i] = static_cast<uint8_t>(octets_[i]->text().toUInt());
    }
    if (blank) return std::nullopt;
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void Ipv4AddressEdit::setAddress(std::optional<uint32_t> address) {
    for (size_t i = 0; i < octets_.size(); ++i)
        octets_[i]->setText(address ? QString::number((*address >> (8 * i)) & 0xFF) : QString());
}

QString Ipv4AddressEdit::text() const {
    const auto value = address();
    if (!value) return QString();
    QStringList parts;
    for (QLineEdit* octet : octets_) parts << QString::number(octet->text().toUInt());
    return parts.join('.');
}

bool Ipv4AddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Taken and cleared ahead of the branches below, so the mark lasts for one key press. Typing
    // "192." moves on at the 2, and the dot then arrives in the second field with this true; if
    // that field already held an octet, the dot would otherwise skip it.
    const bool movedOnByItself = std::exchange(movedOnTo_, nullptr) == watched;
    const auto octet = std::find(octets_.begin(), octets_.end(), watched);
    if (octet == octets_.end()) return false;
    const auto i = static_cast<size_t>(octet - octets_.begin());
    if (key->matches(QKeySequence::Paste)) return PasteAddress();
    // Consuming the key leaves the previous octet's digits alone; the cursor lands behind them,
    // ready for the next Backspace.
    if (key->key() == Qt::Key_Backspace && i > 0 && octets_[i]->text().isEmpty()) {
        octets_[i - 1]->setFocus();
        octets_[i - 1]->end(false);
        return true;
    }
    if (key->text() != ".") return false;
    if (!movedOnByItself && i + 1 < octets_.size() && !octets_[i]->text().isEmpty()) MoveTo(i + 1);
    return true;  // a dot is never typed into a field
}

void Ipv4AddressEdit::MoveTo(size_t index) {
    octets_[index]->setFocus();
    octets_[index]->selectAll();
}

// Anything but a whole dotted address is left to the field, which takes digits only.
bool Ipv4AddressEdit::PasteAddress() {
    const auto pasted = platform::ParseIpv4(QGuiApplication::clipboard()->text().toStdString());
    if (!pasted) return false;
    setAddress(pasted);
    return true;
}

void Ipv4AddressEdit::changeEvent(QEvent* event) {
    // The background role does not follow the enabled state by itself, so it is switched here to
    // grey the whole box.
    if (event->type() == QEvent::EnabledChange)
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    QFrame::changeEvent(event);
}

}  // namespace orvanel
