/*
 * Wraps blocking socket calls so that callers get whole transfers or a plain failure. Both loops
 * carry on after partial transfers and retry calls interrupted by a signal. The time limits come
 * from setTimeouts() and live on the descriptor, so they hold for later calls through its number.
 */
#include "device/PosixIo_p.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace orbel::device::posix {

Socket::~Socket()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void Socket::setTimeouts(int milliseconds)
{
    // 1500 ms splits into 1 second and 500000 microseconds. Zero means no limit to the socket
    // layer.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A time-out also arrives here, as -1 with an errno other than EINTR.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<QByteArray> recvExact(int fd, qint64 size)
{
    if (size < 0) {
        return std::nullopt;
    }
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out.data() + done, static_cast<size_t>(size - done), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the peer closed the connection before all the bytes came.
        if (n <= 0) {
            return std::nullopt;
        }
        done += n;
    }
    return out;
}

} // namespace orbel::device::posix
