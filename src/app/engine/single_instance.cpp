#include "app/engine/single_instance.h"

#include "platform/folder_lock.h"
#include "platform/user_folder.h"

#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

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
    RaiseTokens tokens;
    tokens.startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    tokens.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    socket.write(raiseMessage(tokens));
    socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
}

void SingleInstance::onConnection() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        // The message ends when the peer goes (an older second start sends
        // the raise text alone and goes too), or after a second at most.
        auto received = std::make_shared<QByteArray>();
        auto finish = [this, peer, received] {
            if (peer->property("finished").toBool()) {
                return;
            }
            peer->setProperty("finished", true);
            *received += peer->read(kMessageMax - received->size());
            // Anything but the raise message is ignored: a peer cannot make
            // this process do more than raise its window.
            if (const std::optional<RaiseTokens> tokens = parseRaiseMessage(*received)) {
                emit raiseRequested(*tokens);
            }
            peer->disconnectFromServer();
            peer->deleteLater();
        };
        connect(peer, &QLocalSocket::readyRead, this, [peer, received, finish] {
            if (peer->property("finished").toBool()) {
                return;
            }
            *received += peer->read(kMessageMax - received->size());
            if (received->size() >= kMessageMax) {
                finish();
            }
        });
        connect(peer, &QLocalSocket::disconnected, this, finish);
        QTimer::singleShot(kConnectWaitMs, peer, finish);
    }
}

} // namespace corvane
