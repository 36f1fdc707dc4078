#pragma once

// The operator of the upgrade's threads: a message asked for off the GUI
// thread is queued to it and the call returns kResultOk at once. The
// window's operator would wait for the box to close, and the GUI thread may
// be joining the very thread that asked.

#include "base/operator.h"

#include <QObject>
#include <QPointer>

namespace corvane {

class CallQueue;

class FirmwareOperator : public Operator {
public:
    // guiContext lives on the thread that shows boxes; op is called there.
    // Made on that thread.
    FirmwareOperator(Operator& op, QObject& guiContext);
    ~FirmwareOperator() override;
    FirmwareOperator(const FirmwareOperator&) = delete;
    FirmwareOperator& operator=(const FirmwareOperator&) = delete;

    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

private:
    Operator& op_;
    QPointer<QObject> context_;
    QPointer<CallQueue> calls_; // a child of context_
};

} // namespace corvane
