#pragma once

// Moves a frameless window while the left button is held on its background:
// presses that no child takes reach the window, and so this filter. Created
// as a child of the window it serves.
//
// Where the platform moves windows itself (a Wayland compositor, an X11
// window manager) the press hands the move to it: a Wayland client cannot
// place its own windows, so QWidget::move would do nothing there. Without
// one (a bare X server) the window follows the mouse itself.

#include <QObject>
#include <QPoint>

class QWidget;

namespace corvane {

class BackgroundDrag : public QObject {
    Q_OBJECT
public:
    explicit BackgroundDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QPoint offset_;
    bool dragging_ = false;
};

} // namespace corvane
