#include "dialogs/ui/ip_address_ctrl.h"

#include "dialogs/paste_rule.h"
#include "skin/skin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <utility>

namespace corvane {

namespace {

constexpr int kDotWidth = 6;
constexpr int kPadding = 3;

// The cast views the string's UTF-16 units in place, without a copy, so the view is valid only
// while text is alive, which covers this call.
bool textAllowed(const QString& text) {
    return pasteAllowed(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<size_t>(text.size())));
}

} // namespace

CEditExtend::CEditExtend(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(3);
    setFrame(false);
    // The field's own margins would leave a three-digit octet no room.
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignCenter);
    // The input paints the white (or greyed) box; the fields are see-through.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // Typed input: digits only. Pastes are filtered before they get here.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")),
                                                 this));
}

// The rule judges the whole clipboard text: a refused paste changes nothing, and an accepted one
// still passes the field's length limit and validator.
void CEditExtend::filteredPaste() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (data == nullptr) {
        paste(); // the clipboard cannot be read: the field does what it would
        return;
    }
    if (textAllowed(clipboard->text())) {
        paste();
    }
}

void CEditExtend::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        filteredPaste();
        return;
    }
    const QString typed = event->text();
    const bool separator = typed == QStringLiteral(".") || typed == QStringLiteral(" ");
    const bool modifier = event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control ||
                          event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta ||
                          event->key() == Qt::Key_AltGr;
    const bool dotPending = modifier ? dotPending_ : std::exchange(dotPending_, false);
    if (separator) {
        if (!text().isEmpty() && !dotPending) {
            emit advanceRequested();
        }
        return;
    }
    if (event->key() == Qt::Key_Backspace && text().isEmpty()) {
        emit backRequested();
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && !hasSelectedText() && event->key() == Qt::Key_Left && cursorPosition() == 0) {
        emit leftEdgeLeft();
        return;
    }
    if (plain && !hasSelectedText() && event->key() == Qt::Key_Right &&
        cursorPosition() == text().size()) {
        emit rightEdgeLeft();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// The standard menu's Paste cannot be told apart reliably (its action has no
// name in every Qt version), so the field builds the same menu itself.
void CEditExtend::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const char* label, const char* name, bool enabled, auto slot) {
        // The QLineEdit context looks the labels up among Qt's own translations, so they read like
        // those of a standard line edit.
        QAction* action = menu->addAction(QCoreApplication::translate("QLineEdit", label));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    const bool editable = !isReadOnly();
    add("&Undo", "edit-undo", editable && isUndoAvailable(), &QLineEdit::undo);
    add("&Redo", "edit-redo", editable && isRedoAvailable(), &QLineEdit::redo);
    menu->addSeparator();
    add("Cu&t", "edit-cut", editable && hasSelectedText(), &QLineEdit::cut);
    add("&Copy", "edit-copy", hasSelectedText(), &QLineEdit::copy);
    add("&Paste", "edit-paste", editable, &CEditExtend::filteredPaste);
    add("Delete", "edit-delete", editable && hasSelectedText(), &QLineEdit::del);
    menu->addSeparator();
    add("Select All", "select-all", !text().isEmpty(), &QLineEdit::selectAll);
    menu->popup(event->globalPos());
}

void CEditExtend::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QApplication::clipboard();
    // The release is consumed even when the text is refused; passing it on would let QLineEdit
    // paste the selection unfiltered.
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The X11 selection paste, with the same rule.
        const QString selection = clipboard->text(QClipboard::Selection);
        if (!isReadOnly() && textAllowed(selection)) {
            insert(selection);
        }
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CEditExtend::focusOutEvent(QFocusEvent* event) {
    // The flag concerns only the first key after an automatic move. If it survived a loss of
    // focus, a dot typed on a later visit would be dropped instead of moving on.
    dotPending_ = false;
    QLineEdit::focusOutEvent(event);
}

void CEditExtend::dragEnterEvent(QDragEnterEvent* event) {
    // Drags follow the paste rule. Ignoring the enter event refuses the drag, and dropEvent tests
    // the text again before inserting it.
    if (event->mimeData()->hasText() && textAllowed(event->mimeData()->text())) {
        QLineEdit::dragEnterEvent(event);
    } else {
        event->ignore();
    }
}

void CEditExtend::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasText() && textAllowed(event->mimeData()->text())) {
        QLineEdit::dropEvent(event);
    } else {
        event->ignore();
    }
}

CIPAddressCtrlExtend::CIPAddressCtrlExtend(QWidget* parent) : QWidget(parent) {
    setFont(Skin::current().labelFont());
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < 4; ++i) {
        auto* f = new CEditExtend(this);
        fields_[static_cast<size_t>(i)] = f;
        connect(f, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        connect(f, &CEditExtend::advanceRequested, this,
                [this, i] { focusField(i + 1, Caret::SelectAll); });
        connect(f, &CEditExtend::backRequested, this,
                [this, i] { focusField(i - 1, Caret::AtEnd); });
        connect(f, &CEditExtend::leftEdgeLeft, this,
                [this, i] { focusField(i - 1, Caret::AtEnd); });
        connect(f, &CEditExtend::rightEdgeLeft, this,
                [this, i] { focusField(i + 1, Caret::AtStart); });
        // A click still puts the caret into any field; only the first one
        // is a Tab stop (see focusNextPrevChild).
        f->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        connect(f, &QLineEdit::editingFinished, this, [f] {
            if (fieldValue(f) > 255) {
                f->setText(QStringLiteral("255"));
            }
        });
    }
    setFocusProxy(fields_[0]);
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
    // A dialog that places it narrower still leaves "255" room in each field.
    setMinimumSize(sizeHint());
    resize(sizeHint());
}

// An empty field reads as 0, so address() alone cannot tell a missing octet from a typed 0;
// filledFieldCount() can.
int CIPAddressCtrlExtend::fieldValue(const QLineEdit* field) {
    return field->text().toInt();
}

// The shifts are 24, 16, 8 and 0, so 0xC0A8010A fills in 192, 168, 1 and 10. The signal comes
// once, after the last field, so that a listener does not read a half-written address.
void CIPAddressCtrlExtend::setAddress(uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        const uint32_t octet = (address >> (24 - 8 * i)) & 0xFFu;
        fields_[static_cast<size_t>(i)]->setText(QString::number(octet));
    }
    emit addressChanged();
}

uint32_t CIPAddressCtrlExtend::address() const {
    uint32_t value = 0;
    for (const CEditExtend* f : fields_) {
        // The clamp keeps an octet within its 8 bits: 300 is 0x12C, and its ninth bit would
        // otherwise spill into the octet before it.
        value = (value << 8) | static_cast<uint32_t>(std::min(fieldValue(f), 255));
    }
    return value;
}

int CIPAddressCtrlExtend::filledFieldCount() const {
    int filled = 0;
    for (const CEditExtend* f : fields_) {
        filled += f->text().isEmpty() ? 0 : 1;
    }
    return filled;
}

void CIPAddressCtrlExtend::clearAddress() {
    for (CEditExtend* f : fields_) {
        f->clear();
    }
    emit addressChanged();
}

QSize CIPAddressCtrlExtend::sizeHint() const {
    // QLineEdit keeps 2 px on either side of its text even without a frame.
    const int digits = fontMetrics().horizontalAdvance(QStringLiteral("000")) + 8;
    // This is the inverse of the split in resizeEvent. If "000" is 21 px wide, digits is 29 and
    // the width 4 * 29 + 18 + 6 = 140, from which resizeEvent gets 29 px per field again.
    return {4 * digits + 3 * kDotWidth + 2 * kPadding, 22};
}

void CIPAddressCtrlExtend::onFieldEdited(int index) {
    CEditExtend* f = fields_[static_cast<size_t>(index)];
    if (f->text().size() == 3 && f->cursorPosition() == 3 && index < 3) {
        focusField(index + 1, Caret::SelectAll);
        fields_[static_cast<size_t>(index + 1)]->enteredByThirdDigit();
    }
    emit addressChanged();
}

void CIPAddressCtrlExtend::focusField(int index, Caret caret) {
    if (index < 0 || index > 3) {
        return;
    }
    CEditExtend* f = fields_[static_cast<size_t>(index)];
    f->setFocus(Qt::OtherFocusReason);
    switch (caret) {
    case Caret::SelectAll:
        f->selectAll();
        break;
    case Caret::AtStart:
        f->home(false);
        break;
    case Caret::AtEnd:
        f->end(false);
        break;
    }
}

// Tab from any field leaves the input: the window's focus chain is walked
// as though none of the four fields took the focus, so neither the second
// field nor the first (this input's focus proxy) can be the next stop.
bool CIPAddressCtrlExtend::focusNextPrevChild(bool next) {
    std::array<Qt::FocusPolicy, 4> kept{};
    for (size_t i = 0; i < fields_.size(); ++i) {
        kept[i] = fields_[i]->focusPolicy();
        fields_[i]->setFocusPolicy(Qt::NoFocus);
    }
    const bool moved = QWidget::focusNextPrevChild(next);
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i]->setFocusPolicy(kept[i]);
    }
    return moved;
}

void CIPAddressCtrlExtend::showEvent(QShowEvent* event) {
    const QString label = accessibleName();
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i]->setAccessibleName(
                label.isEmpty() ? QStringLiteral("octet %1").arg(i + 1)
                                : QStringLiteral("%1 octet %2").arg(label).arg(i + 1));
    }
    QWidget::showEvent(event);
}

void CIPAddressCtrlExtend::resizeEvent(QResizeEvent*) {
    const int inner = width() - 2 * kPadding - 3 * kDotWidth;
    // The division rounds down, so up to 3 px stay unused at the right. paintEvent repeats this
    // formula to place the dots, and the two must change together.
    const int w = inner / 4;
    int x = kPadding;
    for (CEditExtend* f : fields_) {
        f->setGeometry(x, 2, w, height() - 4);
        x += w + kDotWidth;
    }
}

void CIPAddressCtrlExtend::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void CIPAddressCtrlExtend::paintEvent(QPaintEvent*) {
    const SkinPalette& c = Skin::current().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The application's focus, not focusWidget(): that one keeps naming the
    // field that had the focus last, long after the operator has moved on.
    const QWidget* focused = QApplication::focusWidget();
    const bool inFocus = focused != nullptr && (focused == this || isAncestorOf(focused));
    p.setPen(QPen(c.buttonBorder, 1));
    p.setBrush(isEnabled() ? QColor(Qt::white) : c.greyedFill);
    p.drawRoundedRect(shape, 2, 2);
    if (inFocus) {
        Skin::current().paintFocusRing(p, rect(), 2);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? c.labelText : c.greyedText);
    const int w = (width() - 2 * kPadding - 3 * kDotWidth) / 4;
    for (int i = 1; i < 4; ++i) {
        const qreal x = kPadding + i * w + (i - 1) * kDotWidth + kDotWidth / 2.0;
        p.drawEllipse(QPointF(x, height() * 0.62), 1.3, 1.3);
    }
}

} // namespace corvane
