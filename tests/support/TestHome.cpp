#include "support/TestHome.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <vector>

namespace orbel::test {
namespace {
// The homes of this program's tests so far; the last is the current one.
// Earlier ones stay until the program ends: an object a test leaked may
// still hold a file there.
std::vector<std::unique_ptr<QTemporaryDir>>& homes()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}

// A home a parent test hands to a child program it starts, kept when the
// child ends (or is killed) so that the next start finds its store.
QString& givenHome()
{
    static QString path;
    return path;
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

QString homePath()
{
    if (!givenHome().isEmpty())
        return givenHome();
    return homes().empty() ? QString() : homes().back()->path();
}

void setUpTemporaryHome()
{
    QString root;
    if (const QByteArray given = qgetenv("ORBEL_TEST_HOME"); !given.isEmpty()) {
        root = givenHome() = QFile::decodeName(given);
        QDir().mkpath(root);
    } else {
        homes().push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orbelpos-test-XXXXXX")));
        root = homes().back()->path();
    }
    for (const char* sub : {"config", "data", "cache", "runtime", "state"}) {
        QDir(root).mkpath(QString::fromLatin1(sub));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    setEnv("XDG_STATE_HOME", root + QStringLiteral("/state"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    // QSettings reads the folder once per program; point it at this home.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/config"));
}

void tearDownTemporaryHome()
{
    homes().clear();
}

} // namespace orbel::test
