#pragma once

#include <QByteArray>

#include <optional>

// Blocking socket I/O with time limits, for the usbmuxd probe and plain
// service sockets.
namespace orbel::device::posix {

// Owns a descriptor and closes it once.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Reads and writes that wait longer than this fail.
    void setTimeouts(int milliseconds);

private:
    int m_fd;
};

// Writes every byte (no SIGPIPE); false on failure or time-out.
bool sendAll(int fd, const QByteArray& bytes);
// Exactly `size` bytes; nothing when the peer closes, fails or stays silent.
std::optional<QByteArray> recvExact(int fd, qint64 size);

} // namespace orbel::device::posix
