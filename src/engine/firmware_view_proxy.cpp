/*
 * Passes the calls for an upgrade view on to the thread of a context object: directly when already
 * on that thread, otherwise through its event queue. Each setter packs its arguments into a
 * closure for queue(). postRearm() is the exception and runs its callback at once on the calling
 * thread.
 */
#include "engine/firmware_view_proxy.h"

#include <QThread>

#include <string>

namespace corvane {

FirmwareViewProxy::FirmwareViewProxy(UpgradeView& target, QObject& context,
                                     std::function<void()> rearm)
        : target_(target), context_(&context), rearm_(std::move(rearm)) {}

void FirmwareViewProxy::queue(std::function<void(UpgradeView&)> call) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return;
    }
    // The closure captures the target and not the proxy, so a pending call does not need the
    // proxy. Qt discards pending calls when the context is destroyed.
    UpgradeView* target = &target_;
    if (QThread::currentThread() == context->thread()) {
        call(*target);
        return;
    }
    QMetaObject::invokeMethod(
            context, [target, call = std::move(call)] { call(*target); }, Qt::QueuedConnection);
}

void FirmwareViewProxy::setProgressText(std::string_view text) {
    // The text is copied because a queued call can run after the caller's buffer is gone.
    queue([t = std::string(text)](UpgradeView& v) { v.setProgressText(t); });
}

void FirmwareViewProxy::setStateCell(int row, std::string_view text) {
    queue([row, t = std::string(text)](UpgradeView& v) { v.setStateCell(row, t); });
}

void FirmwareViewProxy::setVersionCell(int row, std::string_view text) {
    queue([row, t = std::string(text)](UpgradeView& v) { v.setVersionCell(row, t); });
}

void FirmwareViewProxy::setRowBlack(int row) {
    queue([row](UpgradeView& v) { v.setRowBlack(row); });
}

void FirmwareViewProxy::selectRow(int row) {
    queue([row](UpgradeView& v) { v.selectRow(row); });
}

void FirmwareViewProxy::setUpgradeControlsEnabled(bool enabled) {
    queue([enabled](UpgradeView& v) { v.setUpgradeControlsEnabled(enabled); });
}

void FirmwareViewProxy::postRearm() {
    // Calling an empty std::function would throw.
    if (rearm_) {
        rearm_();
    }
}

} // namespace corvane
