/*
 * Shows a message directly on the GUI context's thread, or when that context is gone, and
 * otherwise posts it through the call queue. Only direct callers get the box's real result.
 */
#include "firmware/engine/firmware_operator.h"

#include "protocol/engine/call_queue.h"

#include <QThread>

namespace corvane {

FirmwareOperator::FirmwareOperator(Operator& op, QObject& guiContext)
        : op_(op), context_(&guiContext), calls_(new CallQueue(&guiContext)) {}

FirmwareOperator::~FirmwareOperator() {
    if (calls_ != nullptr) {
        calls_->deleteLater(); // after the messages already posted
    }
}

int FirmwareOperator::showMessageBox(const std::string& text, const std::string& caption,
                                     int style) {
    QObject* context = context_.data();
    if (context == nullptr || QThread::currentThread() == context->thread()) {
        return op_.showMessageBox(text, caption, style);
    }
    Operator* op = &op_;
    if (CallQueue* calls = calls_.data()) {
        // Text and caption are copied, and op is held instead of this, because the box may open
        // after this object has gone.
        calls->post([op, text, caption, style] { op->showMessageBox(text, caption, style); });
    }
    return kResultOk;
}

} // namespace corvane
