#pragma once

// Moves a frameless window while the left button is held on its background:
// presses that no child takes reach the window, and so this filter. Created
// as a child of the window it serves.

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
