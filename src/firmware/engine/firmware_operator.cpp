#include "firmware/engine/firmware_operator.h"

#include <QThread>

namespace corvane {

FirmwareOperator::FirmwareOperator(Operator& op, QObject& guiContext)
        : op_(op), context_(&guiContext) {}

int FirmwareOperator::showMessageBox(const std::string& text, const std::string& caption,
                                     int style) {
    QObject* context = context_.data();
    if (context == nullptr || QThread::currentThread() == context->thread()) {
        return op_.showMessageBox(text, caption, style);
    }
    Operator* op = &op_;
    QMetaObject::invokeMethod(
            context, [op, text, caption, style] { op->showMessageBox(text, caption, style); },
            Qt::QueuedConnection);
    return kResultOk;
}

} // namespace corvane
