// Contacts' memory cache, which stands in when the ob_party table fails, and
// the side file it is kept in between runs. Every cache field is read and
// written under m_mutex.
#include "store/AppDatabase.h"
#include "store/LocalVault.h"

#include "core/JSONValue.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

void AppDatabase::flushContactsCache()
{
    QMutexLocker lock(&m_mutex);
    m_ramContactWrites = 0;
    // Only beside its account's open store: once the store is sealed (the
    // program ends) a late write would leave the contacts in clear.
    if (const std::shared_ptr<SQLiteStore> active = store(); !active || !active->isOpen())
        return;
    // A cache never read from its file has not changed since: every write
    // reads the file first.
    if (!typedCaches().ramContactsLoaded)
        return;
    const QHash<qint64, LocalContact>& cache = typedCaches().ramContacts;
    if (cache.isEmpty())
        return;
    const QString path = partySidecarURL();
    if (path.isEmpty())
        return;
    QJsonArray array;
    for (const LocalContact& contact : cache) {
        array.append(QJsonObject{
            {QStringLiteral("id"), contact.id},
            {QStringLiteral("name"), contact.name},
            {QStringLiteral("type"), contact.type},
            {QStringLiteral("mobile"), contact.mobile},
            // A missing due is written null, read back missing.
            {QStringLiteral("sell_due"), JSONValue::isAmount(contact.sellDue) ? QJsonValue(contact.sellDue) : QJsonValue()},
            {QStringLiteral("purchase_due"),
             JSONValue::isAmount(contact.purchaseDue) ? QJsonValue(contact.purchaseDue) : QJsonValue()},
            {QStringLiteral("is_default"), contact.isDefault ? 1 : 0},
        });
    }
    // Written aside and moved into place, so a crash never leaves half a file.
    // Owner-only like every file of the data folder: it names customers and
    // their debts.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStore) << "contacts side file not writable:" << file.errorString();
        return;
    }
    if (!file.setPermissions(ownerOnly)) {
        qCWarning(lcStore) << "contacts side file not made owner-only:" << file.errorString();
        file.cancelWriting();
        return;
    }
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCWarning(lcStore) << "contacts side file not written:" << file.errorString();
    else
        QFile::setPermissions(path, ownerOnly);
}

std::optional<QHash<qint64, LocalContact>> AppDatabase::readContactsFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    // Only an array of objects is a side file of ours.
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return std::nullopt;
    }
    QHash<qint64, LocalContact> contacts;
    contacts.reserve(array.size());
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        const std::optional<qint64> id = JSONValue::toInt(object.value(QStringLiteral("id")));
        if (!id)
            continue;
        LocalContact contact;
        contact.id = *id;
        contact.name = JSONValue::toString(object.value(QStringLiteral("name"))).value_or(QString());
        contact.type = JSONValue::toString(object.value(QStringLiteral("type"))).value_or(QStringLiteral("customer"));
        contact.mobile = JSONValue::toString(object.value(QStringLiteral("mobile"))).value_or(QString());
        // Written null when missing (the file always holds both keys).
        const auto due = [&object](const char* key) {
            const QJsonValue value = object.value(QLatin1String(key));
            return value.isUndefined() ? 0.0 : JSONValue::toAmount(value).value_or(qQNaN());
        };
        contact.sellDue = due("sell_due");
        contact.purchaseDue = due("purchase_due");
        contact.isDefault = JSONValue::toInt(object.value(QStringLiteral("is_default"))) == 1;
        contacts.insert(contact.id, contact);
    }
    return contacts;
}

QHash<qint64, LocalContact>& AppDatabase::ramContacts()
{
    QMutexLocker lock(&m_mutex);
    TypedCaches& caches = typedCaches();
    if (!caches.ramContactsLoaded) {
        // Read now, under the lock, when the warm-up has not finished: a
        // write must never start from an empty cache, or the next flush
        // would replace the file with it.
        if (auto read = readContactsFile(partySidecarURL()))
            caches.ramContacts = std::move(*read);
        caches.ramContactsLoaded = true;
        caches.invoiceOrderValid = false;
    }
    return caches.ramContacts;
}

void AppDatabase::warmContactsCache()
{
    QString path;
    quint64 epoch = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (typedCaches().ramContactsLoaded)
            return;
        path = partySidecarURL();
        epoch = typedCaches().ramContactsEpoch;
    }
    // The slow part, outside the lock: screens keep using the other caches.
    std::optional<QHash<qint64, LocalContact>> read = readContactsFile(path);
    QMutexLocker lock(&m_mutex);
    TypedCaches& caches = typedCaches();
    if (caches.ramContactsLoaded || caches.ramContactsEpoch != epoch)
        return;
    if (read)
        caches.ramContacts = std::move(*read);
    caches.ramContactsLoaded = true;
    caches.invoiceOrderValid = false;
}

void AppDatabase::clearContactCaches()
{
    QMutexLocker lock(&m_mutex);
    typedCaches().ramContacts.clear();
    typedCaches().ramContactsLoaded = false;
    ++typedCaches().ramContactsEpoch;
    typedCaches().invoiceOrder.clear();
    typedCaches().invoiceOrderValid = false;
    m_ramContactWrites = 0;
    m_partyBroken = false;
    m_cachedDefaultCustomerID.reset();
    m_cachedInvoiceCounts.reset();
}

QString AppDatabase::partySidecarURL() const
{
    const std::shared_ptr<SQLiteStore> active = store();
    // Only a database file has a folder of its own; an in-memory database
    // has no side file at all.
    if (!active || active->filename() == QLatin1String(":memory:") || active->directory().isEmpty())
        return {};
    return active->directory() + QLatin1Char('/') + LocalVault::sideFileName(active->filename());
}
