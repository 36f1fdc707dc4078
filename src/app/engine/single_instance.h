#pragma once

// One utility per user: the window and corvane-cli share the rule. The first
// process holds a lock file and listens on a local server; a later one finds
// the lock held, connects, sends "WatchVoltageFocus" (so the first can bring
// its window to the front) and gives up.
//
// The lock file, not the server, decides: it is freed by the system when its
// holder dies, so a crashed instance never blocks the next start, and the
// stale server socket it left behind is removed before listening again.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

inline constexpr const char* kInstanceName = "Corvane Utility";
inline constexpr const char* kRaiseMessage = "WatchVoltageFocus";

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the per-user server name; tests pass their own.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // "Corvane Utility-<uid>".
    static QString defaultName();

    // True when this process is now the one instance. False when another
    // holds it; that one has then been sent the raise message (best effort).
    bool claim();
    bool isClaimed() const { return server_ != nullptr; }

signals:
    // Another process asked this one to show itself.
    void raiseRequested();

private:
    void notifyRunning();
    void onConnection();

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace corvane
