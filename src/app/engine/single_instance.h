#pragma once

// One utility per user: the window and corvane-cli share the rule. The first
// process holds the lock of a folder only this user can use (the user's
// runtime folder) and listens on a local server there; a later window finds
// the lock held, connects and sends "WatchVoltageFocus" so that the first
// brings its window to the front, and gives up. corvane-cli gives up without
// sending it: a script must not pull the window over the operator's work.
//
// The lock, not the server, decides: the system drops it when its holder
// ends or dies, so a crashed instance never blocks the next start, and the
// stale server socket it left behind is removed before listening again.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

class FolderLock;

inline constexpr const char* kInstanceName = "Corvane Utility";
inline constexpr const char* kRaiseMessage = "WatchVoltageFocus";

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim { Claimed, Running, Failed };

    // folder: where the lock and the server live; empty for the user's
    // runtime folder (tests pass their own).
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claimed: this process is now the one instance. Running: another holds
    // it; with raiseOther it has been sent the raise message (best effort).
    // Failed: the folder cannot be used; failure() says why.
    Claim claim(bool raiseOther);
    bool isClaimed() const;
    const QString& failure() const { return failure_; }
    // The server's path, once the folder is known.
    QString serverPath() const;

signals:
    // Another process asked this one to show itself.
    void raiseRequested();

private:
    void notifyRunning();
    void onConnection();

    QString folder_;
    QString failure_;
    std::unique_ptr<FolderLock> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace corvane
