#pragma once

// CIPAddressCtrlExtend: the IPv4 input of the dialogs: four fields of up to three digits with dots
// between them. Typing a dot or a field's third digit moves on to the next
// field; Backspace in an empty field goes back. A dot typed right after a
// third digit moved on is the separator the operator meant, not a second move,
// so typing a whole address over a filled one lands each octet in its field. The value is read and
// written as a 32-bit number whose most significant byte is the first field. A field above 255
// reads, and is shown on leaving it, as 255.
//
// From the keyboard the input is one Tab stop, as operators know it: Tab and
// Shift+Tab enter at the first field and leave the whole input; inside it
// '.' and the arrow keys at a field's edge move between the fields. A screen
// reader hears each field as "<label> octet <n>", the label being the
// input's accessible name.
//
// Each field is a CEditExtend: a paste reaches it only when the clipboard text
// could begin an octet (see dialogs/paste_rule.h).

#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>

namespace corvane {

class CEditExtend : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditExtend(QWidget* parent = nullptr);

    // The paste of Ctrl+V, Shift+Insert and the context menu, with the rule.
    void filteredPaste();
    // Entered by a third digit: the next key, when it is a dot, is dropped.
    void enteredByThirdDigit() { dotPending_ = true; }

signals:
    void advanceRequested(); // a dot was typed
    void backRequested();    // Backspace in an empty field
    void leftEdgeLeft();     // Left at the start of the field
    void rightEdgeLeft();    // Right at the end of the field

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool dotPending_ = false;
};

class CIPAddressCtrlExtend : public QWidget {
    Q_OBJECT
public:
    explicit CIPAddressCtrlExtend(QWidget* parent = nullptr);

    void setAddress(uint32_t address);
    uint32_t address() const;
    // How many fields hold a value: 0 for an empty input, 4 for a full one.
    int filledFieldCount() const;
    void clearAddress();
    CEditExtend* field(int index) const { return fields_.at(static_cast<size_t>(index)); }

    QSize sizeHint() const override;

signals:
    void addressChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Caret { SelectAll, AtStart, AtEnd };
    void onFieldEdited(int index);
    void focusField(int index, Caret caret);
    static int fieldValue(const QLineEdit* field);

    std::array<CEditExtend*, 4> fields_{};
};

} // namespace corvane
