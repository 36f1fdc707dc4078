#pragma once

// SecretField: the masked line edit of every password field and of the
// system key. The first one shown makes the process not dumpable for the
// rest of its life; its text is copied out only into buffers that
// SecretTexts prepared, and overwritten in place when the field is wiped or
// destroyed, as far as Qt lets a line edit's text be reached.

#include <QLineEdit>

#include <string>

namespace corvane {

class SecretField : public QLineEdit {
public:
    explicit SecretField(QWidget* parent = nullptr);
    ~SecretField() override;

    // At most kSecretCapacity characters, so that out never grows.
    void copyTo(std::u16string& out) const;
    void wipe();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace corvane
