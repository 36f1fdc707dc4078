#include "app/engine/single_instance.h"

#include "platform/folder_lock.h"
#include "platform/local_socket.h"
#include "platform/user_folder.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace corvane {

namespace {

constexpr int kConnectWaitMs = 1000;
// The whole message is far shorter; a peer that sends more or never ends
// is read no further.
constexpr qsizetype kMessageMax = 1024;

bool isToken(const QByteArray& value) {
    if (value.isEmpty() || value.size() > RaiseTokens::kTokenMax) {
        return false;
    }
    return std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

} // namespace

QByteArray raiseMessage(const RaiseTokens& tokens) {
    QByteArray message(kRaiseMessage);
    const std::pair<const char*, const QString*> fields[] = {
            {"DESKTOP_STARTUP_ID", &tokens.startupId},
            {"XDG_ACTIVATION_TOKEN", &tokens.activationToken}};
    for (const auto& [name, value] : fields) {
        const QByteArray bytes = value->toLatin1();
        if (isToken(bytes)) {
            message += '\n' + QByteArray(name) + '=' + bytes;
        }
    }
    return message;
}

std::optional<RaiseTokens> parseRaiseMessage(const QByteArray& message) {
    if (!message.startsWith(kRaiseMessage)) {
        return std::nullopt;
    }
    RaiseTokens tokens;
    for (const QByteArray& line : message.mid(qstrlen(kRaiseMessage)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray value = line.mid(eq + 1);
        if (eq < 0 || !isToken(value)) {
            continue;
        }
        if (line.startsWith("DESKTOP_STARTUP_ID=")) {
            tokens.startupId = QString::fromLatin1(value);
        } else if (line.startsWith("XDG_ACTIVATION_TOKEN=")) {
            tokens.activationToken = QString::fromLatin1(value);
        }
    }
    return tokens;
}

// One connection of a second start: what it sent so far, until it goes,
// sends too much or a second has passed.
struct SingleInstance::Peer {
    int fd = -1;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QTimer> deadline;
    ~Peer() {
        readable.reset(); // off the event loop before its descriptor goes
        ::close(fd);
    }
};

SingleInstance::SingleInstance(QString folder, QObject* parent)
        : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    peers_.clear();
    listening_.reset();
    if (listener_ >= 0) {
        // A clean end leaves no socket behind (the lock is still ours).
        ::unlink(QFile::encodeName(serverPath()).constData());
        ::close(listener_);
    }
}

bool SingleInstance::isClaimed() const {
    return lock_ != nullptr && lock_->isHeld();
}

QString SingleInstance::serverPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kInstanceName);
}

SingleInstance::Claim SingleInstance::claim(bool raiseOther) {
    if (isClaimed()) {
        return Claim::Claimed;
    }
    std::string folder = folder_.toStdString();
    std::string reason;
    const int ready = folder.empty() ? userRuntimeFolder(folder, reason)
                                     : ensurePrivateFolder(folder, reason);
    if (ready != 0) {
        failure_ = QString::fromStdString(reason);
        return Claim::Failed;
    }
    folder_ = QString::fromStdString(folder);
    auto lock = std::make_unique<FolderLock>();
    if (lock->acquire(folder, FolderLock::Kind::InUse, 0, 0600) != 0) {
        if (lock->error() != EAGAIN) {
            failure_ = QString::fromStdString(folder + "/" + kFolderLockName + ": " +
                                              std::strerror(lock->error()));
            return Claim::Failed;
        }
        if (raiseOther) {
            notifyRunning();
        }
        return Claim::Running;
    }
    lock_ = std::move(lock);
    listen();
    return Claim::Claimed;
}

// We hold the lock, so a server socket of this name is a crashed one's.
// Without a server (a path too long for a socket) the rule still holds;
// only the raise is lost.
void SingleInstance::listen() {
    const std::string path = QFile::encodeName(serverPath()).toStdString();
    ::unlink(path.c_str());
    std::string reason;
    listener_ = listenLocal(path, reason);
    if (listener_ < 0) {
        return;
    }
    listening_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, &SingleInstance::onConnection);
}

void SingleInstance::notifyRunning() {
    const int fd = connectLocal(QFile::encodeName(serverPath()).toStdString(), kConnectWaitMs);
    if (fd < 0) {
        return; // the holder is starting or ending; it still holds the lock
    }
    RaiseTokens tokens;
    tokens.startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    tokens.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    const QByteArray message = raiseMessage(tokens);
    writeAllLocal(fd, message.constData(), static_cast<size_t>(message.size()), kConnectWaitMs);
    ::close(fd);
}

void SingleInstance::onConnection() {
    for (int fd; (fd = acceptLocal(listener_)) >= 0;) {
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer->readable.get(), &QSocketNotifier::activated, this,
                [this, fd] { onPeerReadable(fd); });
        // The message ends when the peer goes (an older second start sends
        // the raise text alone and goes too), or after a second at most.
        peer->deadline = std::make_unique<QTimer>();
        peer->deadline->setSingleShot(true);
        connect(peer->deadline.get(), &QTimer::timeout, this, [this, fd] { finishPeer(fd); });
        peer->deadline->start(kConnectWaitMs);
        peers_[fd] = std::move(peer);
    }
}

void SingleInstance::onPeerReadable(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) {
        return;
    }
    Peer& peer = *it->second;
    char buffer[kMessageMax];
    const auto room = static_cast<size_t>(kMessageMax - peer.received.size());
    const ssize_t n = ::recv(fd, buffer, room, 0);
    if (n > 0) {
        peer.received.append(buffer, n);
    }
    const bool more = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
    if (!more || peer.received.size() >= kMessageMax) {
        finishPeer(fd);
    }
}

// Anything but the raise message is ignored: a peer cannot make this
// process do more than raise its window.
void SingleInstance::finishPeer(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) {
        return;
    }
    const QByteArray received = it->second->received;
    // Closed later: this may run inside the peer's own notifier or timer.
    it->second->readable->setEnabled(false);
    it->second->deadline->stop();
    std::unique_ptr<Peer> done = std::move(it->second);
    peers_.erase(it);
    QTimer::singleShot(0, this, [gone = std::shared_ptr<Peer>(std::move(done))] {});
    if (const std::optional<RaiseTokens> tokens = parseRaiseMessage(received)) {
        emit raiseRequested(*tokens);
    }
}

} // namespace corvane
