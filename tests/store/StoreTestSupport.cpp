#include "StoreTestSupport.h"

#include "store/SQLiteStore.h"

#include <QFile>

#include <sys/stat.h>

namespace {
// Runs before the test main: no test may wait on, or write into, a desktop keyring.
const bool g_fileSecrets = [] {
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace storetest {

QString dataDir()
{
    return SQLiteStore::storeDirectory();
}

QString pathOf(const QString& name)
{
    return dataDir() + QLatin1Char('/') + name;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace storetest
