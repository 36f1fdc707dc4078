#include "app/engine/single_instance.h"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace corvane {

namespace {

constexpr int kConnectWaitMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString name, QObject* parent)
        : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close();
    }
}

QString SingleInstance::defaultName() {
    return QStringLiteral("%1-%2").arg(QLatin1String(kInstanceName)).arg(getuid());
}

bool SingleInstance::claim() {
    if (server_ != nullptr) {
        return true;
    }
    auto lock = std::make_unique<QLockFile>(QDir::tempPath() + QLatin1Char('/') + name_ +
                                            QStringLiteral(".lock"));
    // Only a dead holder makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        notifyRunning();
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a server socket of this name is a crashed one's.
    QLocalServer::removeServer(name_);
    if (!server->listen(name_)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    lock_ = std::move(lock);
    server_ = server;
    return true;
}

void SingleInstance::notifyRunning() {
    QLocalSocket socket;
    socket.connectToServer(name_);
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
