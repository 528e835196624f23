#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbel::test {

// A named pipe that tells whether anything opened it to read. Opening a FIFO
// to read blocks until a writer comes, so a watcher acting as that writer
// sees any reader at once and lets it go on: a test that reads it by mistake
// fails instead of hanging.
class FifoWitness
{
public:
    explicit FifoWitness(const QString& path)
        : m_path(path)
        , m_made(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
        , m_watcher([this, name = QFile::encodeName(path)] {
            while (!m_stop) {
                // Succeeds only while someone has the pipe open to read.
                if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    ++m_opened;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~FifoWitness()
    {
        m_stop = true;
        m_watcher.join();
    }
    FifoWitness(const FifoWitness&) = delete;
    FifoWitness& operator=(const FifoWitness&) = delete;

    const QString& path() const { return m_path; }
    // Whether the pipe could be made (check it before relying on opened()).
    bool made() const { return m_made; }
    // How many times something opened it to read.
    int opened() const { return m_opened; }

private:
    QString m_path;
    bool m_made;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_opened = 0;
    std::thread m_watcher;
};

} // namespace orbel::test
