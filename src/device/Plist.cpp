/*
 * Converts between libplist's node trees and QVariant trees. parse() lets libplist read the bytes
 * and fromNode() copies the result into Qt values; toXml() goes the other way through toNode() and
 * lets libplist print the XML. Both walks recurse under the same depth limit and are all or
 * nothing: one item that cannot be converted fails the whole tree. The public functions hold the
 * root in a Node, which frees it on return.
 */
#include "device/Plist_p.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace orbel::device::plist {

namespace {

// Nesting beyond this is refused: no phone sends it and it would only cost stack.
constexpr int kMaxDepth = 64;

// plist_t is a plain void pointer, hence the unique_ptr to void. plist_free() releases a node with
// all its children, so a Node must own a root and not a child of another tree.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr qint64 kEpochOffset = 978307200;

std::optional<QVariant> fromNode(plist_t node, int depth)
{
    // The root has depth 0, so items at depth 64 still pass and one at 65 fails the whole
    // conversion.
    if (!node || depth > kMaxDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The cast keeps the 64 bits as they are: 0xFFFFFFFFFFFFFFFF reads as -1, and toNode()
        // casts it back to the same bits.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING) {
            plist_get_string_val(node, &value);
        } else {
            plist_get_key_val(node, &value);
        }
        // libplist returns an allocated copy of the text, so it is freed here once Qt has its own.
        // A null pointer becomes an empty string.
        const QString text = value ? QString::fromUtf8(value) : QString();
        std::free(value);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // The explicit length keeps zero bytes inside the data.
        const QByteArray bytes(value, static_cast<qsizetype>(length));
        std::free(value);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The offset is 64-bit, so the sum and the multiplication do not overflow. Second 0 gives
        // 978307200000 ms, the start of 2001 in UTC, and 250000 microseconds add 250 ms.
        return QVariant(QDateTime::fromMSecsSinceEpoch((kEpochOffset + sec) * 1000 + usec / 1000, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            // The item still belongs to the array and must not be freed here.
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item) {
                return std::nullopt;
            }
            list.append(*item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key is how libplist reports the end of the dictionary. Each key is a copy
            // that this loop frees, while the value stays owned by the tree.
            if (!key) {
                break;
            }
            auto item = fromNode(value, depth + 1);
            const QString name = QString::fromUtf8(key);
            std::free(key);
            if (!item) {
                // The iterator is a separate allocation, so this early exit has to free it as
                // well.
                std::free(it);
                return std::nullopt;
            }
            map.insert(name, *item);
        }
        std::free(it);
        return QVariant(map);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        // A UID becomes its decimal digits as bytes, so 7 gives "7". toNode() would write that as
        // data, not as a UID.
        return QVariant(QByteArray::number(static_cast<qulonglong>(value)));
    }
    default:
        return std::nullopt;
    }
}

plist_t toNode(const QVariant& value, int depth)
{
    if (depth > kMaxDepth) {
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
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
            // A child belongs to this function until it is appended; then the array owns it.
            // Freeing the partial array on failure therefore releases all the earlier children
            // too.
            plist_t node = toNode(item, depth + 1);
            if (!node) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = toNode(it.value(), depth + 1);
            if (!node) {
                plist_free(dict);
                return nullptr;
            }
            // libplist copies the key, so the temporary bytes may go at the end of the statement.
            // The map is walked in key order, so the entries are added in the same order each
            // time.
            plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    default:
        // QString has no case of its own and lands here, along with other types that convert to
        // text, so a QDateTime goes out as a string. An invalid value does not convert and fails
        // the whole tree.
        if (value.canConvert<QString>()) {
            return plist_new_string(value.toString().toUtf8().constData());
        }
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray& bytes)
{
    // The size is passed to libplist as 32 bits, so larger input is refused before the cast could
    // cut it.
    if (bytes.isEmpty() || bytes.size() > 0x7FFFFFFF) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    Node owner(root);
    return fromNode(root, 0);
}

QByteArray toXml(const QVariant& value)
{
    plist_t root = toNode(value, 0);
    if (!root) {
        return {};
    }
    Node owner(root);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // The text is copied before libplist frees its buffer. If no XML was produced, the pointer is
    // still null and the result is empty.
    QByteArray out(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    return out;
}

} // namespace orbel::device::plist
