/*
 * Turns Qt values into the bytes that usbmuxd, lockdown and AFC peers exchange, and back again. A
 * message starts as a QVariantMap, becomes a libplist tree and then XML, and gets a header:
 * muxPacket puts four little-endian words in front, framed a single big-endian length. readFramed
 * goes the other way, from header to body to parseDict. The socket helpers loop until the full
 * size has moved or a call fails, and no state is kept between calls.
 */
#include "support/FakeUsbmuxdWire.h"

#include <plist/plist.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace orbel::test::usbmux {

namespace {

// Builds a tree the caller owns and must release with plist_free. Nested nodes belong to their
// container once added, so freeing the root is enough. Types without a case of their own are
// stored as their QVariant text.
plist_t toNode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Signed and unsigned integers share this node type, so a negative number is stored as its
        // bit pattern: -1 goes in as 2^64 - 1, and the cast to qint64 in fromNode turns it back
        // into -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_array_append_item(array, toNode(item));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        }
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

// Copies the tree into Qt values and leaves the nodes with the caller. A null node, or a type
// without a case such as a date, gives an invalid QVariant.
QVariant fromNode(plist_t node)
{
    if (!node) {
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return QVariant(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(static_cast<qint64>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        char* v = nullptr;
        plist_get_string_val(node, &v);
        const QString s = QString::fromUtf8(v);
        free(v);
        return s;
    }
    case PLIST_DATA: {
        char* v = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &v, &n);
        QByteArray b(v, static_cast<qsizetype>(n));
        free(v);
        return b;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            list.append(fromNode(plist_array_get_item(node, i)));
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (true) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy that has to be freed here, while the value still belongs to the
            // dictionary and must not be. A key left null marks the end.
            plist_dict_next_item(node, it, &key, &value);
            if (!key) {
                break;
            }
            map.insert(QString::fromUtf8(key), fromNode(value));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

void putLe32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

// ---- property lists ----

QByteArray toXml(const QVariant& value)
{
    plist_t node = toNode(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

// Bytes that don't parse leave the node null, which ends as an empty map, and so does a root that
// isn't a dictionary. Callers can't tell either from a dictionary without entries.
QVariantMap parseDict(const QByteArray& bytes)
{
    plist_t node = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
    const QVariant value = fromNode(node);
    plist_free(node);
    return value.toMap();
}

// ---- sockets ----

bool readExact(int fd, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, static_cast<size_t>(size - done), 0);
        // recv may deliver less than asked, hence the loop. Zero means the peer closed its side,
        // so a message cut off halfway counts as failed, just like an error.
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<QByteArray> readBytes(int fd, qint64 size)
{
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!readExact(fd, out.data(), size)) {
        return std::nullopt;
    }
    return out;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into a failed send; the SIGPIPE it would
        // otherwise raise ends the whole test program by default.
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

void putLe64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i) {
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Needs four readable bytes; 10 00 00 00 in hex gives 16. The cast to quint8 keeps a char of 0x80
// or more from being sign-extended over the higher bytes.
quint32 le32(const char* p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(p[i]);
    }
    return v;
}

quint64 le64(const char* p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | static_cast<quint8>(p[i]);
    }
    return v;
}

QByteArray muxPacket(quint32 tag, const QVariantMap& message)
{
    const QByteArray body = toXml(message);
    QByteArray out;
    // The length counts the 16 header bytes too, so a 300-byte body announces 316. In framed the
    // length covers the body alone.
    putLe32(out, static_cast<quint32>(16 + body.size()));
    putLe32(out, 1);
    putLe32(out, 8);
    putLe32(out, tag);
    return out + body;
}

QByteArray framed(const QVariantMap& message)
{
    const QByteArray body = toXml(message);
    QByteArray out;
    const quint32 n = static_cast<quint32>(body.size());
    out.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16)).append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
    return out + body;
}

std::optional<QVariantMap> readFramed(int fd)
{
    char header[4];
    if (!readExact(fd, header, 4)) {
        return std::nullopt;
    }
    const quint32 n = (quint32(quint8(header[0])) << 24) | (quint32(quint8(header[1])) << 16)
        | (quint32(quint8(header[2])) << 8) | quint32(quint8(header[3]));
    // Checked before readBytes reserves memory, so a garbage header can't ask for gigabytes.
    // Exactly 16 MiB still passes.
    if (n == 0 || n > 16 * 1024 * 1024) {
        return std::nullopt;
    }
    const auto body = readBytes(fd, n);
    if (!body) {
        return std::nullopt;
    }
    return parseDict(*body);
}

QByteArray afcPacket(quint64 number, quint64 op, const QByteArray& body, std::optional<quint64> announced)
{
    QByteArray out("CFA6LPAA", 8);
    // The length covers the 40 header bytes (8 of text, four 64-bit numbers) plus the body: 10
    // bytes of body announce 50. `announced` replaces this number alone, so a packet can claim a
    // length other than the one it has.
    putLe64(out, announced.value_or(40 + static_cast<quint64>(body.size())));
    putLe64(out, 40);
    putLe64(out, number);
    putLe64(out, op);
    return out + body;
}

QByteArray status(quint64 code)
{
    QByteArray out;
    putLe64(out, code);
    return out;
}

QVariantMap attachedEntry(const FakeUsbmuxd::Phone& phone)
{
    QVariantMap props{{QStringLiteral("ConnectionType"), QStringLiteral("USB")},
                      {QStringLiteral("DeviceID"), qint64(phone.deviceId)},
                      {QStringLiteral("LocationID"), qint64(0)},
                      {QStringLiteral("SerialNumber"), phone.udid}};
    if (phone.productId != 0) {
        props.insert(QStringLiteral("ProductID"), phone.productId);
    }
    return {{QStringLiteral("DeviceID"), qint64(phone.deviceId)},
            {QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("Properties"), props}};
}

} // namespace orbel::test::usbmux
