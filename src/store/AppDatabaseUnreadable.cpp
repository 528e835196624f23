#include "store/AppDatabase.h"

#include "store/LocalVault.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"

#include <QSettings>
#include <QVariant>

// A database that cannot be opened (its key is gone, or its sealed copy does
// not open): what it still owed the server, and setting it aside.

namespace {

// What an account's database still owes the server, remembered per file
// when it closes: a copy that later cannot be opened can still say how much
// of its work never left this computer.
const char kUnsentCountSql[] =
    "SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','sending','failed','unsure')";

QString unsentCountKey(const QString& fileName)
{
    return QStringLiteral("orbelpos_unsent_items/") + fileName;
}

} // namespace

AppDatabase::ScopeFailure AppDatabase::scopeFailure() const
{
    QMutexLocker lock(&m_storeMutex);
    return m_scopeFailure;
}

std::optional<qint64> AppDatabase::failedScopeUnsentCount() const
{
    QString file;
    {
        QMutexLocker lock(&m_storeMutex);
        file = m_failedFile;
    }
    if (file.isEmpty())
        return std::nullopt;
    return rememberedUnsentCount(file);
}

QString AppDatabase::setAsideUnreadableCopy(QString* error)
{
    QString file;
    {
        QMutexLocker lock(&m_storeMutex);
        if (m_scopeFailure != ScopeFailure::keyMissing && m_scopeFailure != ScopeFailure::copyUnreadable) {
            if (error)
                *error = QStringLiteral("La base de datos de esta cuenta no tiene una copia ilegible que apartar.");
            return {};
        }
        file = m_failedFile;
    }
    try {
        const QString aside = LocalVault::setAsideSealedCopy(file, SQLiteStore::storeDirectory());
        // The count belonged to the copy set aside; the new file starts empty.
        QSettings().remove(unsentCountKey(file));
        qCWarning(lcStore) << "unreadable sealed copy set aside as" << aside;
        return aside;
    } catch (const VaultError& e) {
        if (error)
            *error = e.message();
        return {};
    }
}

std::optional<qint64> AppDatabase::rememberedUnsentCount(const QString& fileName)
{
    const QVariant value = QSettings().value(unsentCountKey(fileName));
    if (!value.isValid())
        return std::nullopt;
    return value.toLongLong();
}

void AppDatabase::rememberUnsentCount(SQLiteStore& store)
{
    if (store.filename() == QLatin1String(":memory:"))
        return;
    try {
        qint64 count = 0;
        store.query(QString::fromLatin1(kUnsentCountSql), {}, [&](const SQLiteRow& row) { count = row.int64(0); });
        QSettings().setValue(unsentCountKey(store.filename()), count);
    } catch (const std::exception& e) {
        qCInfo(lcStore) << "unsent items not counted:" << e.what();
    }
}

