#pragma once

// The sidebar of the main window: folder bands and, under an open folder, its
// items. A click on an entry highlights it and sends its command number. The
// Trap folder has an alert picture that stays until the trap viewer shows the
// traps. The labels are kept exactly as given (padding included) and drawn
// with their runs of blanks folded: the blanks only pushed the texts into
// place in older pictures and would push them out of the bar here. The right edge can be dragged;
// the width is remembered.
//
// From the keyboard the bar is one Tab stop with a cursor on its entries:
// Up and Down (Home, End) move it over the shown entries, Enter and Space
// run the entry as a click does (File opens or closes), Right opens File and
// Left closes it. The cursor's entry carries the skin's focus ring. Screen
// readers see a list named "Sidebar" whose items are the entries, named by
// their labels without the padding (sidebar_accessible.h).

#include "skin/skin_icons.h"

#include <QWidget>

#include <vector>

namespace corvane {

class Skin;

class COutlook2Ctrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUtilitySettings = 5615;
    static constexpr int kLog = 5616;
    static constexpr int kTrap = 5617;
    static constexpr int kFile = 5618;
    static constexpr int kMonitorSave = 5619;
    static constexpr int kMonitorSaveAs = 5620;
    static constexpr int kMonitorLoad = 5621;
    static constexpr int kHelp = 5622;
    static constexpr int kDefaultWidth = 200;
    static constexpr int kFolderHeight = 30;
    static constexpr int kItemHeight = 26;

    explicit COutlook2Ctrl(QWidget* parent = nullptr);

    void setSkin(const Skin& skin);
    // Returns the folder's index for addItem.
    int addFolder(const QString& label, int command, SidebarGlyph glyph);
    void addItem(int folder, const QString& label, int command, SidebarGlyph glyph);
    // The five folders and three File items of the main window.
    void addMainWindowEntries(int displayMode);

    void resetHighlight();
    int highlightedCommand() const; // 0 when nothing is highlighted
    void setTrapAlert(bool alert);
    bool trapAlert() const;

    QStringList labels() const; // exact, in the order shown
    QString label(int command) const;
    QRect entryRect(int command) const; // empty when not shown

    // The entries by their index, for the keyboard and screen readers.
    struct EntryView {
        QString label;
        int command = 0;
        bool folder = false;
        bool hasItems = false;
        bool open = false;
        bool alert = false;
        QRect rect; // empty while its folder is closed
    };
    int entryCount() const { return static_cast<int>(entries_.size()); }
    EntryView entry(int index) const;
    int currentEntry() const { return current_; }
    void setCurrentEntry(int index);
    // What a click on the entry does.
    void activateEntry(int index);

    // The width under "Settings/OutbarSize" of "Ostrel Corvane Utility".
    static int storedWidth();
    static bool hasStoredWidth(); // false until the operator has set one
    static void storeWidth(int width);

    QSize sizeHint() const override;

signals:
    void commandTriggered(int command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Entry {
        QString label;
        int command = 0;
        SidebarGlyph glyph = SidebarGlyph::Settings;
        bool folder = false;
        bool open = true; // folders only
        bool alert = false;
        QRect rect;
    };

    void layoutEntries();
    int entryAt(const QPoint& pos) const;
    int nextShown(int from, int step) const;
    void setFolderOpen(int index, bool open);
    int indexOf(int command) const;
    bool hasItems(int folderIndex) const;
    bool onGrip(const QPoint& pos) const;
    // An entry under the cursor, and the highlighted (last chosen) one.
    struct EntryLook {
        bool hover = false;
        bool lit = false;
    };
    void paintFolder(QPainter& p, const Entry& e, EntryLook look) const;
    void paintItem(QPainter& p, const Entry& e, EntryLook look) const;

    const Skin* skin_;
    std::vector<Entry> entries_;
    int hovered_ = -1;
    int highlighted_ = -1;
    int current_ = 0; // the keyboard's entry
    bool resizing_ = false;
};

} // namespace corvane
