#include "skin/background_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace corvane {

BackgroundDrag::BackgroundDrag(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
}

bool BackgroundDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            QWindow* handle = window_->windowHandle();
            if (handle != nullptr && handle->startSystemMove()) {
                dragging_ = false;
                break;
            }
            dragging_ = true;
            offset_ = e->globalPosition().toPoint() - window_->frameGeometry().topLeft();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragging_ && (e->buttons() & Qt::LeftButton)) {
            window_->move(e->globalPosition().toPoint() - offset_);
        } else {
            dragging_ = false;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        dragging_ = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace corvane
