#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <optional>

namespace orbel::device::library {
struct Connection;
}

// One request dictionary to a started device service and its reply, framed
// by a 4-byte big-endian length. The channel belongs to the caller.
namespace PlistLink {

struct Channel {
    orbel::device::library::Connection* connection = nullptr; // a library service connection, or
    int socket = -1;                                          // a plain socket
};

// Largest reply body accepted.
inline constexpr quint32 kMaxBody = 1999999;

std::optional<QVariantMap> send(const QVariantMap& request, const Channel& channel);
// The framed request bytes.
QByteArray frame(const QVariantMap& request);
bool amdSend(orbel::device::library::Connection* connection, const QByteArray& bytes);
std::optional<QByteArray> amdRecv(orbel::device::library::Connection* connection);

} // namespace PlistLink
