#include "support/TestHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace orbel::test {
namespace {
std::unique_ptr<QTemporaryDir>& home()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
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
    return home() ? home()->path() : QString();
}

void setUpTemporaryHome()
{
    QString root;
    if (const QByteArray given = qgetenv("ORBEL_TEST_HOME"); !given.isEmpty()) {
        root = givenHome() = QFile::decodeName(given);
        QDir().mkpath(root);
    } else {
        home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orbelpos-test-XXXXXX"));
        root = home()->path();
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
}

void tearDownTemporaryHome()
{
    home().reset();
}

} // namespace orbel::test
