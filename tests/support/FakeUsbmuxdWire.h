#pragma once

// The wire of the fake usbmuxd: its property lists, its socket reads and
// writes, and the packets of usbmuxd, lockdown and AFC.

#include "support/FakeUsbmuxd.h"

#include <QByteArray>
#include <QVariantMap>

#include <optional>

namespace orbel::test::usbmux {

inline constexpr quint16 kLockdownPort = 62078;

QByteArray toXml(const QVariant& value);
QVariantMap parseDict(const QByteArray& bytes);
bool readExact(int fd, char* data, qint64 size);
std::optional<QByteArray> readBytes(int fd, qint64 size);
bool writeAll(int fd, const QByteArray& bytes);
void putLe64(QByteArray& out, quint64 v);
quint32 le32(const char* p);
quint64 le64(const char* p);
QByteArray muxPacket(quint32 tag, const QVariantMap& message);
QByteArray framed(const QVariantMap& message);
std::optional<QVariantMap> readFramed(int fd);
QByteArray afcPacket(quint64 number, quint64 op, const QByteArray& body, std::optional<quint64> announced = std::nullopt);
QByteArray status(quint64 code);
QVariantMap attachedEntry(const FakeUsbmuxd::Phone& phone);

} // namespace orbel::test::usbmux
