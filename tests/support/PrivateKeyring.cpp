/*
 * Builds a throwaway D-Bus session and runs programs inside it. The constructor prepares the
 * folders, the environment and the bus; later child processes, from the keyring daemon to the
 * dbus-send probe, all get that one m_env and so meet on the same bus. It has to be up before
 * startService() can see the keyring's name appear.
 */
#include "support/PrivateKeyring.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace orbel::test {

// Each early return leaves m_busPid at 0, which is how busUp() reports a bus that did not start.
PrivateKeyring::PrivateKeyring()
{
    for (const char* sub : {"/run", "/home", "/data", "/config"})
        QDir().mkpath(m_root.path() + QLatin1String(sub));
    // The bus socket lives here; the XDG specification wants XDG_RUNTIME_DIR open to its owner
    // alone.
    QFile::setPermissions(m_root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env = QProcessEnvironment::systemEnvironment();
    // The environment is a copy of the test's own, so inherited values of these two would reach
    // the child programs.
    m_env.remove("ORBELPOS_SECRET_STORE");
    m_env.remove("ORBEL_TEST_HOME");
    m_env.insert("XDG_RUNTIME_DIR", m_root.path() + "/run");
    m_env.insert("HOME", m_root.path() + "/home");
    m_env.insert("XDG_DATA_HOME", m_root.path() + "/data");
    m_env.insert("XDG_CONFIG_HOME", m_root.path() + "/config");
    m_env.insert("XDG_CACHE_HOME", m_root.path() + "/home/.cache");
    // No service folders: nothing is started on demand, so the keyring
    // answers only once the test starts it.
    const QString config = m_root.path() + "/bus.conf";
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly))
        return;
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
               "<listen>unix:dir=" + QFile::encodeName(m_root.path() + "/run") + "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing flushes the text to disk before the daemon reads it.
    conf.close();
    QProcess bus;
    bus.setProcessEnvironment(m_env);
    // With --fork the command exits once the daemon runs in the background, so its end means the
    // bus is ready. It prints the address on the first line and the pid on the second.
    bus.start("dbus-daemon", {"--config-file=" + config, "--print-address=1", "--print-pid=1", "--fork"});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
        return;
    const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
    if (lines.size() < 2)
        return;
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(lines.at(0).trimmed()));
    m_busPid = lines.at(1).trimmed().toLongLong();
}

PrivateKeyring::~PrivateKeyring()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
    }
    // The forked daemon is not a QProcess child, so it is ended by pid. The guard matters: kill()
    // with pid 0 signals the test's whole process group.
    if (m_busPid > 0)
        ::kill(pid_t(m_busPid), SIGTERM);
}

bool PrivateKeyring::available()
{
    return !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()
           && !QStandardPaths::findExecutable("dbus-daemon").isEmpty();
}

QString PrivateKeyring::configFolder() const
{
    return m_root.path() + "/config/OrbelPos";
}

QString PrivateKeyring::dataFolder() const
{
    return m_root.path() + "/data/OrbelPos";
}

bool PrivateKeyring::startService(bool unlocked)
{
    stopService();
    m_keyring.setProcessEnvironment(m_env);
    QStringList arguments{"--foreground", "--components=secrets"};
    if (unlocked)
        arguments << "--unlock";
    m_keyring.start("gnome-keyring-daemon", arguments);
    if (!m_keyring.waitForStarted(5000))
        return false;
    if (unlocked)
        m_keyring.write("contraseña-de-prueba");
    // The daemon reads the password up to the end of its input, so the channel must close after
    // the write.
    m_keyring.closeWriteChannel();
    return QTest::qWaitFor([this] { return busHasName("org.freedesktop.secrets"); }, 15000);
}

void PrivateKeyring::stopService()
{
    if (m_keyring.state() == QProcess::NotRunning)
        return;
    // The wait for the name to leave the bus, below, keeps the next startService() from taking the
    // old daemon's name for the new one.
    m_keyring.kill();
    m_keyring.waitForFinished(5000);
    (void)QTest::qWaitFor([this] { return !busHasName("org.freedesktop.secrets"); }, 5000);
}

QStringList PrivateKeyring::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess child;
    child.setProcessEnvironment(m_env);
    child.start(program, arguments);
    if (!QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, timeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        return {QStringLiteral("timed out")};
    }
    // Blank lines and standard error are left out: output "a", an empty line, "b" and exit code 3
    // give "a", "b", "exit 3".
    QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    lines << (child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                        : QStringLiteral("exit %1").arg(child.exitCode()));
    return lines;
}

bool PrivateKeyring::busHasName(const char* name) const
{
    QProcess ask;
    ask.setProcessEnvironment(m_env);
    ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.ListNames"});
    // A probe that takes over 5 seconds counts as the name being absent.
    return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains(name);
}

} // namespace orbel::test
