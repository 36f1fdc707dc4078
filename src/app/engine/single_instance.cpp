#include "app/engine/single_instance.h"

#include "platform/folder_lock.h"
#include "platform/user_folder.h"

#include <QLocalSocket>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

constexpr int kConnectWaitMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
        : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close();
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
    // We hold the lock, so a server socket of this name is a crashed one's.
    // Without a server (a path too long for a socket) the rule still holds;
    // only the raise is lost.
    QLocalServer::removeServer(serverPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverPath())) {
        delete server;
        return Claim::Claimed;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    server_ = server;
    return Claim::Claimed;
}

void SingleInstance::notifyRunning() {
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(kConnectWaitMs)) {
        return; // the holder is starting or ending; it still holds the lock
    }
    socket.write(kRaiseMessage);
    socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
}

void SingleInstance::onConnection() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // Anything but the one message is ignored: a peer cannot make this
        // process do more than raise its window.
        auto check = [this, peer] {
            const qsizetype wanted = qstrlen(kRaiseMessage);
            if (peer->bytesAvailable() < wanted) {
                return;
            }
            if (peer->read(wanted) == kRaiseMessage) {
                emit raiseRequested();
            }
            peer->disconnectFromServer();
        };
        connect(peer, &QLocalSocket::readyRead, this, check);
        check();
    }
}

} // namespace corvane
