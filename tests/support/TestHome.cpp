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

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
} // namespace

QString homePath()
{
    return home() ? home()->path() : QString();
}

void setUpTemporaryHome()
{
    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orbelpos-test-XXXXXX"));
    const QString root = home()->path();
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
