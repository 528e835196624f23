#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Apple File Conduit over one started crash-report service: lists the
// report folders and reads the panic and .ips reports. One session per pull.
class AFCSession {
public:
    // Writes bytes, returns the count written (negative on failure).
    using SendFn = std::function<qint64(const QByteArray&)>;
    // One read of at most n bytes; empty when the carrier gave nothing.
    using RecvFn = std::function<QByteArray(qint64)>;

    // Most files read per pull.
    static constexpr int kMaxFiles = 12;
    // Bytes asked per read request.
    static constexpr quint64 kChunk = 65536;
    // Largest reply accepted; a longer announced length fails the reply
    // before anything is allocated.
    static constexpr quint64 kMaxReply = 8 * 1024 * 1024;

    struct Packet {
        quint64 operation = 0;
        QByteArray body;
    };

    AFCSession(SendFn send, RecvFn recv);

    // Up to twelve (name, text) pairs of "/" then "/Retired"; never fails.
    QList<PanicIPhoneBridge::CrashLog> pull();
    std::optional<QStringList> readDir(const QString& path);
    std::optional<QByteArray> readFile(const QString& path);
    bool sendPacket(quint64 operation, const QByteArray& payload);
    std::optional<Packet> readPacket();

private:
    SendFn m_send;
    RecvFn m_recv;
    quint64 m_packet = 0;
};
