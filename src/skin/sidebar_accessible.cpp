#include "skin/sidebar_accessible.h"

#include "skin/outlook2_ctrl.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace corvane {

namespace {

// One entry; it lives in Qt's cache of interfaces until its bar's interface
// goes, and answers as invalid once the bar itself is gone.
class EntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    EntryAccessible(COutlook2Ctrl* bar, int index) : bar_(bar), index_(index) {}

    bool isValid() const override { return !bar_.isNull() && index_ < bar_->entryCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return bar_->entry(index_).label.simplified();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect r = bar_->entry(index_).rect;
        return r.isEmpty() ? QRect() : QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const COutlook2Ctrl::EntryView e = bar_->entry(index_);
        s.focusable = true;
        s.focused = bar_->hasFocus() && bar_->currentEntry() == index_;
        s.invisible = e.rect.isEmpty() || !bar_->isVisible();
        s.expandable = e.hasItems;
        s.expanded = e.hasItems && e.open;
        s.collapsed = e.hasItems && !e.open;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            bar_->setCurrentEntry(index_);
            bar_->activateEntry(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<COutlook2Ctrl> bar_;
    int index_;
};

class SidebarAccessible : public QAccessibleWidget {
public:
    explicit SidebarAccessible(COutlook2Ctrl* bar) : QAccessibleWidget(bar, QAccessible::List) {}
    ~SidebarAccessible() override {
        for (QAccessible::Id id : ids_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return bar()->entryCount(); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        while (static_cast<int>(ids_.size()) <= index) {
            ids_.push_back(QAccessible::registerAccessibleInterface(
                    new EntryAccessible(bar(), static_cast<int>(ids_.size()))));
        }
        return QAccessible::accessibleInterface(ids_[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < ids_.size(); ++i) {
            if (QAccessible::accessibleInterface(ids_[i]) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    QAccessibleInterface* focusChild() const override {
        return bar()->hasFocus() ? child(bar()->currentEntry()) : nullptr;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (bar()->entry(i).rect.contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

private:
    COutlook2Ctrl* bar() const { return static_cast<COutlook2Ctrl*>(widget()); }

    mutable std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* sidebarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("corvane::COutlook2Ctrl") && object != nullptr &&
        object->isWidgetType()) {
        return new SidebarAccessible(static_cast<COutlook2Ctrl*>(object));
    }
    return nullptr;
}

} // namespace

void installSidebarAccessibility() {
    static const bool installed = (QAccessible::installFactory(sidebarFactory), true);
    (void)installed;
}

} // namespace corvane
