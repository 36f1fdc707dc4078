#include "dialogs/ui/secret_field.h"

#include "platform/secret_memory.h"

#include <string.h>

#include <algorithm>

namespace corvane {

SecretField::SecretField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
}

SecretField::~SecretField() {
    wipe();
}

void SecretField::copyTo(std::u16string& out) const {
    const QString shown = text();
    const size_t n = std::min(static_cast<size_t>(shown.size()), kSecretCapacity);
    out.assign(reinterpret_cast<const char16_t*>(shown.utf16()), n);
}

// text() shares the line edit's own buffer; writing through it (instead of
// through a detaching copy) overwrites the characters where they are. Only
// an allocated buffer is written: a text set from a literal points into the
// program's read-only data. The new empty text then also ends the undo
// history that holds the typed characters.
void SecretField::wipe() {
    const QString shared = text();
    if (!shared.isEmpty() && shared.data_ptr().isMutable()) {
        explicit_bzero(const_cast<QChar*>(shared.constData()),
                       static_cast<size_t>(shared.size()) * sizeof(QChar));
    }
    setText(QString());
}

void SecretField::showEvent(QShowEvent* event) {
    holdSecrets();
    QLineEdit::showEvent(event);
}

} // namespace corvane
