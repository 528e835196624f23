#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One program per user: the first start takes a lock file in the data
// folder and listens on a local socket beside it; a later start finds the
// lock held, asks the running program to show its window and ends. Two
// programs on one account would share one database file, and the first to
// quit would seal it away under the second. A lock whose owner is dead is
// taken over. Main thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome {
        first,   // this process holds the lock and listens
        running, // another live program holds it
        failed,  // the lock could not be had (folder not writable, ...)
    };
    Outcome acquire();
    // Spanish reason when acquire() failed.
    QString errorText() const { return m_error; }

    // Asks the running program to show itself; true once it answered. Tries
    // again for a while, as the owner may still be starting.
    bool askRunningToShow(int timeoutMs) const;

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    // A second start asked this program to show its window.
    void showRequested();

private:
    void serve();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
};
