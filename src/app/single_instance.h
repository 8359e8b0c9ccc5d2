// One window per user and data folder. The first caixing takes a lock file in
// its data folder and listens on a local socket in the user's runtime folder; a
// later one finds the lock taken, asks the first over the socket to bring its
// window to the front, and ends. The system lets go of the lock when its holder
// ends however it ends, and the holder clears a socket that a killed holder left
// behind before it listens, so neither outlives the program that made it.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;

namespace caixing::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,       // this process is the one: it holds the lock and listens
        HandedOver,  // another process is the one and was asked to come forward
        NoAnswer,    // another process holds the lock but did not answer in time
    };

    // lockFile: the lock file (native path; its folder is made when missing).
    // socketName: the local socket's name or full path (QLocalServer).
    SingleInstance(QString lockFile, QString socketName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The lock file and socket for a data folder (native path): the lock is
    // "caixing.lock" in the data folder; the socket sits in the runtime folder
    // and is named after the user and the data folder.
    static std::unique_ptr<SingleInstance> forDataFolder(const QString& dataFolder, QObject* parent = nullptr);

    // Decides which of the two this process is. Blocks at most about wait when
    // another holds the lock (it may be starting and not listen yet); needs no
    // event loop.
    Claim claim(std::chrono::milliseconds wait = std::chrono::seconds(10));

    // What the first does when a later one asks it to come forward (on the
    // thread of this object, from its event loop). Unset: the request is
    // answered and nothing happens.
    void setRaiseHandler(std::function<void()> raise) { raise_ = std::move(raise); }

    QString socketName() const { return socketName_; }
    QString lockFileName() const { return lock_.fileName(); }

private:
    void answer();

    QString socketName_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
};

}  // namespace caixing::app
