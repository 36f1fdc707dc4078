#include "skin/outlook2_ctrl.h"

#include "skin/sidebar_accessible.h"
#include "skin/skin.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>

namespace corvane {

namespace {

constexpr int kGrip = 4; // width of the draggable right edge
// These limits apply to dragging, in mouseMoveEvent().
constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 400;

// QSettings can't be copied or moved; returning it by value works because the object is built
// directly in the caller.
QSettings outbarSettings() {
    return QSettings(QStringLiteral("Ostrel Corvane Utility"), QString());
}

QString widthKey() {
    return QStringLiteral("Settings/OutbarSize");
}

} // namespace

COutlook2Ctrl::COutlook2Ctrl(QWidget* parent) : QWidget(parent), skin_(&Skin::current()) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Before anything asks for this widget's interface: the first answer is
    // kept for its life.
    installSidebarAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Sidebar"));
}

void COutlook2Ctrl::setSkin(const Skin& skin) {
    skin_ = &skin;
    update();
}

int COutlook2Ctrl::addFolder(const QString& label, int command, SidebarGlyph glyph) {
    Entry e;
    e.label = label;
    e.command = command;
    e.glyph = glyph;
    e.folder = true;
    entries_.push_back(e);
    layoutEntries();
    return static_cast<int>(entries_.size()) - 1;
}

// Appends behind the folder's existing items. An index that isn't a folder is ignored. Inserting
// shifts the entries behind it, so an index obtained earlier for a later folder no longer fits.
void COutlook2Ctrl::addItem(int folder, const QString& label, int command, SidebarGlyph glyph) {
    if (folder < 0 || folder >= static_cast<int>(entries_.size()) || !entries_[folder].folder) {
        return;
    }
    size_t at = static_cast<size_t>(folder) + 1;
    while (at < entries_.size() && !entries_[at].folder) {
        ++at;
    }
    Entry e;
    e.label = label;
    e.command = command;
    e.glyph = glyph;
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), e);
    layoutEntries();
}

void COutlook2Ctrl::addMainWindowEntries(int displayMode) {
    addFolder(QStringLiteral("       Utility  Settings"), kUtilitySettings, SidebarGlyph::Settings);
    addFolder(QStringLiteral("    Log             "), kLog, SidebarGlyph::Log);
    addFolder(QStringLiteral("    Trap            "), kTrap, SidebarGlyph::Trap);
    // File gets its items before Help is added, so they go in at the end of the list and move
    // nothing.
    const int file = addFolder(QStringLiteral("   File            "), kFile, SidebarGlyph::File);
    addItem(file,
            displayMode == 1 ? QStringLiteral("Monitor Save    ")
                             : QStringLiteral("Monitor Save  "),
            kMonitorSave, SidebarGlyph::Save);
    addItem(file, QStringLiteral("                           Monitor Save As"), kMonitorSaveAs,
            SidebarGlyph::SaveAs);
    addItem(file, QStringLiteral("Monitor Load     "), kMonitorLoad, SidebarGlyph::Load);
    addFolder(QStringLiteral("   Help           "), kHelp, SidebarGlyph::Help);
}

void COutlook2Ctrl::resetHighlight() {
    highlighted_ = -1;
    update();
}

int COutlook2Ctrl::highlightedCommand() const {
    // Relies on highlighted_ being -1 or a valid index; entries are never removed.
    return highlighted_ >= 0 ? entries_[highlighted_].command : 0;
}

void COutlook2Ctrl::setTrapAlert(bool alert) {
    const int i = indexOf(kTrap);
    if (i >= 0) {
        entries_[i].alert = alert;
        // Only the Trap band changes, so only its rectangle is repainted.
        update(entries_[i].rect);
    }
}

bool COutlook2Ctrl::trapAlert() const {
    const int i = indexOf(kTrap);
    return i >= 0 && entries_[i].alert;
}

// Includes the items of closed folders.
QStringList COutlook2Ctrl::labels() const {
    QStringList all;
    for (const Entry& e : entries_) {
        all << e.label;
    }
    return all;
}

QString COutlook2Ctrl::label(int command) const {
    const int i = indexOf(command);
    return i >= 0 ? entries_[i].label : QString();
}

QRect COutlook2Ctrl::entryRect(int command) const {
    const int i = indexOf(command);
    return i >= 0 ? entries_[i].rect : QRect();
}

COutlook2Ctrl::EntryView COutlook2Ctrl::entry(int index) const {
    if (index < 0 || index >= entryCount()) {
        return {};
    }
    const Entry& e = entries_[static_cast<size_t>(index)];
    return {e.label, e.command, e.folder, e.folder && hasItems(index), e.open, e.alert, e.rect};
}

void COutlook2Ctrl::setCurrentEntry(int index) {
    if (index < 0 || index >= entryCount() || index == current_) {
        return;
    }
    current_ = index;
    update();
    if (hasFocus()) {
        QAccessibleEvent moved(this, QAccessible::Focus);
        moved.setChild(index);
        QAccessible::updateAccessibility(&moved);
    }
}

void COutlook2Ctrl::activateEntry(int index) {
    if (index < 0 || index >= entryCount()) {
        return;
    }
    current_ = index;
    if (entries_[static_cast<size_t>(index)].folder && hasItems(index)) {
        setFolderOpen(index, !entries_[static_cast<size_t>(index)].open);
    }
    highlighted_ = index;
    update();
    emit commandTriggered(entries_[static_cast<size_t>(index)].command);
}

void COutlook2Ctrl::setFolderOpen(int index, bool open) {
    Entry& e = entries_[static_cast<size_t>(index)];
    if (e.open == open) {
        return;
    }
    e.open = open;
    layoutEntries();
    update();
    QAccessibleStateChangeEvent changed(this, [] {
        QAccessible::State s;
        s.expanded = true;
        s.collapsed = true;
        return s;
    }());
    changed.setChild(index);
    QAccessible::updateAccessibility(&changed);
}

// The next entry from `from` in the direction of step that is shown, or
// `from` itself when there is none.
int COutlook2Ctrl::nextShown(int from, int step) const {
    for (int i = from + step; i >= 0 && i < entryCount(); i += step) {
        if (!entries_[static_cast<size_t>(i)].rect.isEmpty()) {
            return i;
        }
    }
    return from;
}

void COutlook2Ctrl::keyPressEvent(QKeyEvent* event) {
    const bool isFolderWithItems = current_ >= 0 && current_ < entryCount() &&
                                   entries_[static_cast<size_t>(current_)].folder &&
                                   hasItems(current_);
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentEntry(nextShown(current_, -1));
        return;
    case Qt::Key_Down:
        setCurrentEntry(nextShown(current_, 1));
        return;
    case Qt::Key_Home:
        setCurrentEntry(nextShown(-1, 1));
        return;
    case Qt::Key_End:
        setCurrentEntry(nextShown(entryCount(), -1));
        return;
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (isFolderWithItems) {
            setFolderOpen(current_, event->key() == Qt::Key_Right);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat()) {
            activateEntry(current_);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void COutlook2Ctrl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
    QAccessibleEvent focused(this, QAccessible::Focus);
    focused.setChild(current_);
    QAccessible::updateAccessibility(&focused);
}

void COutlook2Ctrl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

int COutlook2Ctrl::storedWidth() {
    bool ok = false;
    const int width = outbarSettings().value(widthKey()).toInt(&ok);
    // A missing, non-numeric or non-positive value gives the default of 200.
    return ok && width > 0 ? width : kDefaultWidth;
}

// Tells a stored 200 from the default of 200, which storedWidth() can't.
bool COutlook2Ctrl::hasStoredWidth() {
    return outbarSettings().contains(widthKey());
}

void COutlook2Ctrl::storeWidth(int width) {
    QSettings settings = outbarSettings();
    settings.setValue(widthKey(), width);
}

QSize COutlook2Ctrl::sizeHint() const {
    return {storedWidth(), 372};
}

// Stacks the entries from y = 4. With the main window's entries, the folders start at 4, 37, 70
// and 103, the File items at 136, 163 and 190, and Help at 217. Closing File moves Help up to 136.
void COutlook2Ctrl::layoutEntries() {
    int y = 4;
    bool folderOpen = true;
    for (Entry& e : entries_) {
        if (e.folder) {
            folderOpen = e.open;
            e.rect = QRect(4, y, width() - 8 - kGrip / 2, kFolderHeight);
            y += kFolderHeight + 3;
        } else if (folderOpen) {
            e.rect = QRect(10, y, width() - 16 - kGrip / 2, kItemHeight);
            y += kItemHeight + 1;
        } else {
            // An empty rectangle contains no point and is skipped in painting, so hidden items
            // need no other check.
            e.rect = QRect();
        }
    }
}

// Gives -1 in the gaps between entries as well as below the last one.
int COutlook2Ctrl::entryAt(const QPoint& pos) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].rect.contains(pos)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Finds the first match, so command numbers must be unique for the others to be reachable.
int COutlook2Ctrl::indexOf(int command) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].command == command) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Enough to look at one entry, because items directly follow their folder.
bool COutlook2Ctrl::hasItems(int folderIndex) const {
    const size_t next = static_cast<size_t>(folderIndex) + 1;
    return next < entries_.size() && !entries_[next].folder;
}

bool COutlook2Ctrl::onGrip(const QPoint& pos) const {
    return pos.x() >= width() - kGrip;
}

void COutlook2Ctrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (onGrip(pos)) {
        resizing_ = true;
        return;
    }
    const int i = entryAt(pos);
    if (i >= 0) {
        activateEntry(i);
    }
}

void COutlook2Ctrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (resizing_) {
        // The right edge follows the pointer: x = 350 gives 350, while 500 stops at 400 and 50 at
        // 120.
        resize(std::clamp(pos.x(), kMinWidth, kMaxWidth), height());
        layoutEntries();
        update();
        return;
    }
    setCursor(onGrip(pos) ? Qt::SizeHorCursor : Qt::PointingHandCursor);
    const int i = onGrip(pos) ? -1 : entryAt(pos);
    // Repaints only when the pointer enters another entry, not on each small move.
    if (i != hovered_) {
        hovered_ = i;
        update();
    }
}

void COutlook2Ctrl::mouseReleaseEvent(QMouseEvent* event) {
    if (resizing_ && event->button() == Qt::LeftButton) {
        resizing_ = false;
        // Written once at the end of a drag rather than on each move. A plain click on the grip
        // also stores the current width.
        storeWidth(width());
    }
}

void COutlook2Ctrl::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

void COutlook2Ctrl::resizeEvent(QResizeEvent*) {
    // Entry widths derive from the widget's width, so a resize from a parent layout must renew
    // them too.
    layoutEntries();
}

void COutlook2Ctrl::paintEvent(QPaintEvent*) {
    const SkinPalette& c = skin_->palette();
    QPainter p(this);
    fillVertical(p, rect(), c.sidebarTop, c.sidebarBottom);
    p.fillRect(QRect(width() - 1, 0, 1, height()), c.sectionLine);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.rect.isEmpty()) {
            continue;
        }
        const EntryLook look{static_cast<int>(i) == hovered_, static_cast<int>(i) == highlighted_};
        if (e.folder) {
            paintFolder(p, e, look);
        } else {
            paintItem(p, e, look);
        }
        if (static_cast<int>(i) == current_ && hasFocus()) {
            skin_->paintFocusRing(p, e.rect, 3, e.folder);
        }
    }
}

void COutlook2Ctrl::paintFolder(QPainter& p, const Entry& e, EntryLook look) const {
    const auto [hover, lit] = look;
    const SkinPalette& c = skin_->palette();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor top = e.alert ? c.alertTop : c.folderTop;
    QColor bottom = e.alert ? c.alertBottom : c.folderBottom;
    if (hover) {
        top = top.lighter(118);
        bottom = bottom.lighter(118);
    }
    const QRectF shape = QRectF(e.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient band(shape.topLeft(), shape.bottomLeft());
    band.setColorAt(0, top);
    band.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(125), 1));
    p.setBrush(band);
    p.drawRoundedRect(shape, 3, 3);
    if (hover || lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(e.alert ? c.alertBadge : c.accent);
        p.drawRoundedRect(QRectF(e.rect.left() + 1, e.rect.top() + 4, 3, e.rect.height() - 8), 1.5,
                          1.5);
    }
    const QRectF glyph(e.rect.left() + 10, e.rect.center().y() - 7.5, 16, 16);
    SkinIcons::paintSidebarGlyph(p, glyph, e.glyph, c.folderText);
    if (e.alert) {
        // The alert picture: a badge on the bell that reads as "new traps".
        p.setPen(QPen(bottom, 1.2));
        p.setBrush(c.alertBadge);
        p.drawEllipse(QPointF(glyph.right() - 1, glyph.top() + 2), 3.6, 3.6);
    }
    QFont f = skin_->labelFont();
    f.setWeight(e.alert ? QFont::Bold : QFont::DemiBold);
    p.setFont(f);
    p.setPen(c.folderText);
    const bool chevron = hasItems(static_cast<int>(&e - entries_.data()));
    const QRect text = e.rect.adjusted(34, 0, chevron ? -22 : -4, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(e.label.simplified(), Qt::ElideRight, text.width()));
    if (chevron) {
        // Chevron: down while the folder is open.
        const QPointF m(e.rect.right() - 13, e.rect.center().y() + 0.5);
        p.setPen(QPen(c.folderText, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (e.open) {
            p.drawPolyline(QPolygonF({m + QPointF(-4, -2), m + QPointF(0, 2), m + QPointF(4, -2)}));
        } else {
            p.drawPolyline(QPolygonF({m + QPointF(-2, -4), m + QPointF(2, 0), m + QPointF(-2, 4)}));
        }
    }
    p.restore();
}

void COutlook2Ctrl::paintItem(QPainter& p, const Entry& e, EntryLook look) const {
    const auto [hover, lit] = look;
    const SkinPalette& c = skin_->palette();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(e.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (lit) {
        p.setPen(QPen(c.accentDark, 1));
        p.setBrush(c.accent);
        p.drawRoundedRect(shape, 3, 3);
    } else if (hover) {
        QColor wash = c.accent;
        wash.setAlpha(40);
        p.setPen(QPen(c.accent, 1));
        p.setBrush(wash);
        p.drawRoundedRect(shape, 3, 3);
    }
    const QColor ink = lit ? c.accentText : c.itemText;
    SkinIcons::paintSidebarGlyph(p, QRectF(e.rect.left() + 12, e.rect.center().y() - 7.5, 16, 16),
                                 e.glyph, lit ? c.accentText : c.accentDark);
    p.setFont(skin_->labelFont());
    p.setPen(ink);
    const QRect text = e.rect.adjusted(36, 0, -4, 0);
    p.drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(p.font()).elidedText(e.label.simplified(), Qt::ElideRight, text.width()));
    p.restore();
}

} // namespace corvane
