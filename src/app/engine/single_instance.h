#pragma once

// One utility per user: the window and corvane-cli share the rule. The first
// process holds the lock of a folder only this user can use (the user's
// runtime folder) and listens on a local server there; a later window finds
// the lock held, connects and sends "WatchVoltageFocus" so that the first
// brings its window to the front, and gives up. corvane-cli gives up without
// sending it: a script must not pull the window over the operator's work.
//
// After "WatchVoltageFocus", which stays first so that an older first
// instance still understands the message, the second start hands over the
// tokens its launcher gave it for the desktop's focus rules, one line each:
// "\nDESKTOP_STARTUP_ID=<id>" (X11) and "\nXDG_ACTIVATION_TOKEN=<token>"
// (Wayland). A token is printable ASCII of at most kTokenMax characters;
// anything else is dropped.
//
// The lock, not the server, decides: the system drops it when its holder
// ends or dies, so a crashed instance never blocks the next start, and the
// stale server socket it left behind is removed before listening again.
//
// The server is a plain Unix-domain socket watched by a QSocketNotifier:
// the window program links no network library for it. Only a peer running
// as this user is read.

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace corvane {

class FolderLock;

inline constexpr const char* kInstanceName = "Corvane Utility";
inline constexpr const char* kRaiseMessage = "WatchVoltageFocus";

struct RaiseTokens {
    static constexpr int kTokenMax = 256;
    QString startupId;       // DESKTOP_STARTUP_ID of the second start
    QString activationToken; // XDG_ACTIVATION_TOKEN of the second start
};

// The message a second start sends, and what the first reads from it:
// nullopt unless it begins with kRaiseMessage.
QByteArray raiseMessage(const RaiseTokens& tokens);
std::optional<RaiseTokens> parseRaiseMessage(const QByteArray& message);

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
    void raiseRequested(const corvane::RaiseTokens& tokens);

private:
    struct Peer;

    void listen();
    void notifyRunning();
    void onConnection();
    void onPeerReadable(int fd);
    void finishPeer(int fd);

    QString folder_;
    QString failure_;
    std::unique_ptr<FolderLock> lock_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};

} // namespace corvane
