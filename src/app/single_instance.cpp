#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>

#include "platform/process.h"

namespace caixing::app {
namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString lockFile, QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)), lock_(lockFile) {
    // Only a holder that is no longer running leaves a stale lock, however old.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

std::unique_ptr<SingleInstance> SingleInstance::forDataFolder(const QString& dataFolder, QObject* parent) {
    const QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString name = QStringLiteral("caixing-%1-%2")
                             .arg(QString::fromStdString(platform::userId()), QString::fromLatin1(digest));
    QString socket = name;
#ifndef _WIN32
    // A socket's path has room for about a hundred bytes; a runtime folder
    // longer than that leaves the choice to Qt (the temporary folder).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && (runtime + QLatin1Char('/') + name).toLocal8Bit().size() < 100)
        socket = runtime + QLatin1Char('/') + name;
#endif
    return std::make_unique<SingleInstance>(folder + QStringLiteral("/caixing.lock"), socket, parent);
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds wait) {
    QDir().mkpath(QFileInfo(lock_.fileName()).absolutePath());
    const QDeadlineTimer deadline(wait);
    while (true) {
        if (lock_.tryLock(0)) {
            // The socket of a holder that was killed is still there; no one
            // answers on it now that the lock is ours.
            QLocalServer::removeServer(socketName_);
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
            // Without a socket the program still runs; a later one then finds
            // no answer and says so.
            server_->listen(socketName_);
            return Claim::First;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            // A lock file that cannot be made (a read-only data folder): the
            // program runs as it would without this check.
            return Claim::First;
        }
        QLocalSocket socket;
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kRaise);
            socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
            QByteArray reply;
            while (!reply.endsWith('\n') && !deadline.hasExpired() &&
                   socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
                reply += socket.readAll();
            if (reply == kDone) return Claim::HandedOver;
        }
        if (deadline.hasExpired()) return Claim::NoAnswer;
        // The holder is starting and does not listen yet.
        QThread::msleep(50);
    }
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto read = [this, socket] {
            if (!socket->canReadLine()) return;
            const QByteArray request = socket->readLine(64);
            if (request == kRaise && raise_) raise_();
            socket->write(request == kRaise ? kDone : QByteArray("?\n"));
            socket->flush();
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

}  // namespace caixing::app
