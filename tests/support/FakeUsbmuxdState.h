#pragma once

// What the fake usbmuxd holds: its socket, its serving threads, the phones
// behind it and the faults asked for; shared by the threads that serve.

#include "support/FakeUsbmuxd.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace orbel::test {

struct FakeUsbmuxd::State {
    QString path;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex lock;
    std::list<std::thread> workers;
    std::set<int> clientFds;
    std::set<int> listenerFds;
    int deviceConnections = 0;

    QList<Phone> phones;
    std::optional<QByteArray> listReply;
    bool stallList = false;
    QString stallService;
    QMap<QString, AfcFault> afcFaults;
    QStringList log;
    QByteArray lastListRequest;

    void record(const QString& entry)
    {
        std::lock_guard<std::mutex> g(lock);
        log.append(entry);
    }

    std::optional<Phone> phoneById(quint32 id)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const Phone& p : std::as_const(phones)) {
            if (p.deviceId == id) {
                return p;
            }
        }
        return std::nullopt;
    }

    std::optional<Phone> phoneByUdid(const QString& udid)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const Phone& p : std::as_const(phones)) {
            if (p.udid == udid) {
                return p;
            }
        }
        return std::nullopt;
    }

    // Holds back an answer until the fake stops or the client hangs up.
    void stall(int fd)
    {
        while (!stopping) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 50) > 0) {
                char byte;
                if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) || ::recv(fd, &byte, 1, MSG_PEEK) <= 0) {
                    return;
                }
            }
        }
    }

    void serve(int fd);
    void serveLockdown(int fd, const Phone& phone);
    void serveService(int fd, const Phone& phone, const QString& service);
    void serveAfc(int fd, const Phone& phone);
};

} // namespace orbel::test
