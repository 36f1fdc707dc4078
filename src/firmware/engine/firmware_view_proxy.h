#pragma once

// The upgrade view as the worker and the firmware thread use it: every write
// is queued to the dialog's (GUI) thread and never waited for, so neither
// thread can block on a GUI thread that may be joining it. Queued writes to a
// dialog that has been deleted meanwhile are dropped. The re-arm message goes
// to the firmware thread, which owns the TFTP notifications.

#include "firmware/firmware_interfaces.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

class CallQueue;

class FirmwareViewProxy : public UpgradeView {
public:
    // target is called on the thread of context only.
    FirmwareViewProxy(UpgradeView& target, QObject& context, std::function<void()> rearm);
    ~FirmwareViewProxy() override;
    FirmwareViewProxy(const FirmwareViewProxy&) = delete;
    FirmwareViewProxy& operator=(const FirmwareViewProxy&) = delete;

    void setProgressText(std::string_view text) override;
    void showWait(UpgradeWait wait, int seconds) override;
    void setStateCell(int row, std::string_view text) override;
    void setVersionCell(int row, std::string_view text) override;
    void setRowBlack(int row) override;
    void selectRow(int row) override;
    void setUpgradeControlsEnabled(bool enabled) override;
    void postRearm() override;

private:
    void queue(std::function<void(UpgradeView&)> call);

    UpgradeView& target_;
    QPointer<QObject> context_;
    QPointer<CallQueue> calls_; // a child of context_
    std::function<void()> rearm_;
    // The newest progress text not yet shown; shared with the queued call.
    struct Progress {
        std::mutex lock;
        std::string text;
        bool fresh = false;    // text not shown yet
        bool draining = false; // the GUI thread will look at it
    };
    static constexpr int kProgressLookMs = 40;
    static void drainProgress(const std::shared_ptr<Progress>& p, QObject* context,
                              UpgradeView* target);
    std::shared_ptr<Progress> progress_;
};

} // namespace corvane
