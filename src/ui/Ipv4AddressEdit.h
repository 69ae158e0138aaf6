#pragma once

#include <QFrame>

#include <array>
#include <cstdint>
#include <optional>

class QLineEdit;

namespace orvanel {

// An IPv4 address field of four octets, 0 to 255 each. Blank (all four fields empty) is a
// state of its own, distinct from 0.0.0.0. Typing "." moves to the next field, as does a
// third digit; a "." typed right after that is taken as the octet's end and does nothing, so
// an address typed whole lands as written. Backspace in an empty field goes back to the one
// before; a dotted address pasted with the paste keys fills all four fields.
class Ipv4AddressEdit : public QFrame {
    Q_OBJECT

public:
    explicit Ipv4AddressEdit(QWidget* parent = nullptr);

    // Network byte order; nothing when blank. A partly filled address reads its empty
    // fields as 0.
    std::optional<uint32_t> address() const;
    void setAddress(std::optional<uint32_t> address);
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MoveTo(size_t index);
    bool PasteAddress();

    std::array<QLineEdit*, 4> octets_{};
    // The field that a third digit moved the typing to, until the next key.
    QLineEdit* movedOnTo_ = nullptr;
};

}  // namespace orvanel
