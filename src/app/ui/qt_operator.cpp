#include "app/ui/qt_operator.h"

#include "dialogs/ui/message_box.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace corvane {

QtOperator::QtOperator(QObject* parent) : QObject(parent), runner_(&ShowMessageBox) {}

void QtOperator::setBoxRunner(BoxRunner runner) {
    runner_ = std::move(runner);
}

int QtOperator::showMessageBox(const std::string& text, const std::string& caption, int style) {
    const Message message{QString::fromStdString(text), QString::fromStdString(caption), style};
    if (QThread::currentThread() == thread()) {
        return showOnGuiThread(message, false);
    }
    int result = kResultOk;
    // The worker waits here; it must hold no lock the GUI thread may need.
    QMetaObject::invokeMethod(
            this, [this, &message, &result] { result = showOnGuiThread(message, true); },
            Qt::BlockingQueuedConnection);
    return result;
}

int QtOperator::showOnGuiThread(const Message& message, bool fromWorker) {
    // A worker's box may open over another one: each blocked worker adds at
    // most one, so that nesting is bounded by the threads, and the worker's
    // answer must come from the operator.
    if (open_ != nullptr && !fromWorker) {
        const bool duplicate = *open_ == message || std::find(waiting_.begin(), waiting_.end(),
                                                              message) != waiting_.end();
        if (!duplicate && waiting_.size() < kQueueLimit) {
            waiting_.push_back(message);
        } else if (duplicate && dropped_) {
            dropped_();
        }
        return kResultOk;
    }
    return runBox(message);
}

int QtOperator::runBox(const Message& message) {
    const Message* outer = open_;
    open_ = &message;
    const int result = runner_(message.text, message.caption, message.style);
    open_ = outer;
    if (open_ == nullptr && !waiting_.empty()) {
        // Not shown from here: the caller of this box gets its answer now.
        QMetaObject::invokeMethod(this, &QtOperator::showWaiting, Qt::QueuedConnection);
    }
    return result == kResultClosed ? kResultClosed : kResultOk;
}

void QtOperator::showWaiting() {
    if (open_ != nullptr || waiting_.empty()) {
        return;
    }
    const Message next = waiting_.front();
    waiting_.pop_front();
    runBox(next);
}

} // namespace corvane
