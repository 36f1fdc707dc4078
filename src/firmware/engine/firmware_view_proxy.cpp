#include "firmware/engine/firmware_view_proxy.h"

#include "protocol/engine/call_queue.h"

#include <QThread>
#include <QTimer>

#include <string>

namespace corvane {

FirmwareViewProxy::FirmwareViewProxy(UpgradeView& target, QObject& context,
                                     std::function<void()> rearm)
        : target_(target), context_(&context), calls_(new CallQueue(&context)),
          rearm_(std::move(rearm)), progress_(std::make_shared<Progress>()) {}

FirmwareViewProxy::~FirmwareViewProxy() {
    if (calls_ != nullptr) {
        calls_->deleteLater(); // after the calls already posted
    }
}

void FirmwareViewProxy::queue(std::function<void(UpgradeView&)> call) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return;
    }
    UpgradeView* target = &target_;
    if (QThread::currentThread() == context->thread()) {
        call(*target);
        return;
    }
    if (CallQueue* calls = calls_.data()) {
        calls->post([target, call = std::move(call)] { call(*target); });
    }
}

// A transfer writes the progress text once per block, thousands of times a
// second, and only the newest text can be seen. So the transfer's writes only
// replace a pending text; the first one wakes the GUI thread, which shows it
// and then looks again on a timer of its own for as long as new texts keep
// coming, without a wake-up from the firmware thread for every block.
void FirmwareViewProxy::setProgressText(std::string_view text) {
    std::shared_ptr<Progress> p = progress_;
    {
        std::lock_guard hold(p->lock);
        p->text = text;
        p->fresh = true;
        if (p->draining) {
            return;
        }
        p->draining = true;
    }
    QObject* context = context_.data();
    UpgradeView* target = &target_;
    queue([p, context, target](UpgradeView&) { drainProgress(p, context, target); });
}

void FirmwareViewProxy::drainProgress(const std::shared_ptr<Progress>& p, QObject* context,
                                      UpgradeView* target) {
    std::string newest;
    {
        std::lock_guard hold(p->lock);
        if (!p->fresh) {
            p->draining = false;
            return;
        }
        newest.swap(p->text);
        p->fresh = false;
    }
    target->setProgressText(newest);
    QTimer::singleShot(kProgressLookMs, context,
                       [p, context, target] { drainProgress(p, context, target); });
}

// Behind any progress text still pending, so that the wait is not replaced
// by the last block's text.
void FirmwareViewProxy::showWait(UpgradeWait wait, int seconds) {
    std::shared_ptr<Progress> p = progress_;
    queue([p, wait, seconds](UpgradeView& v) {
        {
            std::lock_guard hold(p->lock);
            if (p->fresh) {
                std::string newest;
                newest.swap(p->text);
                p->fresh = false;
                v.setProgressText(newest);
            }
        }
        v.showWait(wait, seconds);
    });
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
    if (rearm_) {
        rearm_();
    }
}

} // namespace corvane
