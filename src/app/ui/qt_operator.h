#pragma once

// The window's operator: every message of the core is shown in the skinned
// message box. Callable from any thread: a worker thread waits, blocked,
// until the GUI thread has shown its box and the operator has closed it.
//
// A box runs a nested event loop in which datagrams keep arriving, and each
// may bring another message. Boxes asked for on the GUI thread while one is
// open are therefore not nested but queued and shown one after the other
// once the open box closes; such a call returns kResultOk at once. A message
// equal to the open one or to one already waiting is dropped, and at most
// kQueueLimit messages wait, so a flood of error replies neither deepens the
// stack nor buries the operator under boxes.

#include "base/operator.h"

#include <QObject>

#include <deque>
#include <functional>

namespace corvane {

class QtOperator : public QObject, public Operator {
    Q_OBJECT
public:
    static constexpr size_t kQueueLimit = 16;

    // Must be created on the GUI thread.
    explicit QtOperator(QObject* parent = nullptr);

    int showMessageBox(const std::string& text, const std::string& caption, int style) override;

    // Shows the box; tests replace it to answer without a window.
    using BoxRunner = std::function<int(const QString& text, const QString& caption, int style)>;
    void setBoxRunner(BoxRunner runner);

    // Told of every message dropped as equal to the open or a waiting one.
    void setDropListener(std::function<void()> listener) { dropped_ = std::move(listener); }

    size_t waitingCount() const { return waiting_.size(); }

private:
    struct Message {
        QString text;
        QString caption;
        int style = 0;
        bool operator==(const Message&) const = default;
    };

    int showOnGuiThread(const Message& message, bool fromWorker);
    int runBox(const Message& message);
    void showWaiting();

    BoxRunner runner_;
    std::function<void()> dropped_;
    const Message* open_ = nullptr; // the box showing on the GUI thread, if any
    std::deque<Message> waiting_;
};

} // namespace corvane
