#include "platform/SecretStore.h"

#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using platform::SecretStore;

TEST(SecretStore, FileStoreTellsMissingFoundAndRemovedApart)
{
    SecretStore& store = SecretStore::shared();
    ASSERT_EQ(store.backend(), SecretStore::Backend::File);
    EXPECT_EQ(store.backendName(), QStringLiteral("Archivo protegido (solo su usuario)"));

    EXPECT_TRUE(store.read(QStringLiteral("bio_username")).notFound());
    ASSERT_TRUE(store.write(QStringLiteral("bio_username"), "ana"));
    ASSERT_TRUE(store.write(QStringLiteral("bio_username"), "luis"));
    const QByteArray binary("\x00\xff\x10\x80", 4);
    ASSERT_TRUE(store.write(QStringLiteral("djayp.shglkj"), binary));

    const auto user = store.read(QStringLiteral("bio_username"));
    ASSERT_TRUE(user.found());
    EXPECT_EQ(user.data, QByteArray("luis"));
    EXPECT_EQ(store.read(QStringLiteral("djayp.shglkj")).data, binary);

    // Another service never sees these items.
    SecretStore other(QStringLiteral("other.credentials"), SecretStore::Backend::File);
    EXPECT_TRUE(other.read(QStringLiteral("bio_username")).notFound());

    ASSERT_TRUE(store.remove(QStringLiteral("bio_username")));
    EXPECT_TRUE(store.read(QStringLiteral("bio_username")).notFound());
    EXPECT_TRUE(store.remove(QStringLiteral("bio_username")));
    EXPECT_EQ(store.read(QStringLiteral("djayp.shglkj")).data, binary);

    EXPECT_EQ(storetest::modeOf(store.fileStorePath()), 0600);
    EXPECT_EQ(storetest::modeOf(SecretStore::fileStoreFolder()), 0700);
}

TEST(SecretStore, DamagedFileIsAFailureAndIsNotOverwritten)
{
    SecretStore& store = SecretStore::shared();
    ASSERT_TRUE(store.write(QStringLiteral("djayp.shglkj"), QByteArray(32, 'k')));
    const QByteArray whole = storetest::readAll(store.fileStorePath());
    const QByteArray damaged = whole.left(10);
    storetest::writeAll(store.fileStorePath(), damaged);
    // The process's later tests keep their keys in the same file.
    const auto restore = qScopeGuard([&] { storetest::writeAll(store.fileStorePath(), whole); });

    const auto result = store.read(QStringLiteral("djayp.shglkj"));
    EXPECT_TRUE(result.failed());
    EXPECT_FALSE(result.error.isEmpty());

    QString error;
    EXPECT_FALSE(store.write(QStringLiteral("bio_username"), "ana", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(storetest::readAll(store.fileStorePath()), damaged);
}

// The file holds the vault key beside the access token: copied back from a
// backup or loosened by hand, it is made owner-only again as soon as the
// program reads it, before anything else reads a key from it.
TEST(SecretStore, ALoosenedFileIsOwnerOnlyAgainOnItsNextRead)
{
    SecretStore& store = SecretStore::shared();
    ASSERT_TRUE(store.write(QStringLiteral("djayp.shglkj"), QByteArray(32, 'k')));
    ASSERT_TRUE(QFile::setPermissions(store.fileStorePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(SecretStore::fileStoreFolder(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    ASSERT_EQ(storetest::modeOf(store.fileStorePath()), 0644);

    EXPECT_TRUE(store.read(QStringLiteral("djayp.shglkj")).found());
    EXPECT_EQ(storetest::modeOf(store.fileStorePath()), 0600);
    EXPECT_EQ(storetest::modeOf(SecretStore::fileStoreFolder()), 0700);
    // A missing item is read the same way.
    ASSERT_TRUE(QFile::setPermissions(store.fileStorePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ReadOther));
    EXPECT_TRUE(store.read(QStringLiteral("no-such-item")).notFound());
    EXPECT_EQ(storetest::modeOf(store.fileStorePath()), 0600);
}

namespace {

// A private session bus and, on demand, a real Secret Service on it (the
// desktop's keyring daemon, unlocked with a password on its input), each
// with a home and runtime folder of its own under a temporary folder.
class PrivateKeyring
{
public:
    PrivateKeyring()
    {
        for (const char* sub : {"/run", "/home", "/data", "/config"})
            QDir().mkpath(m_root.path() + QLatin1String(sub));
        QFile::setPermissions(m_root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove("ORBELPOS_SECRET_STORE");
        m_env.insert("XDG_RUNTIME_DIR", m_root.path() + "/run");
        m_env.insert("HOME", m_root.path() + "/home");
        m_env.insert("XDG_DATA_HOME", m_root.path() + "/data");
        m_env.insert("XDG_CONFIG_HOME", m_root.path() + "/config");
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
        conf.close();
        QProcess bus;
        bus.setProcessEnvironment(m_env);
        bus.start("dbus-daemon", {"--config-file=" + config, "--print-address=1", "--print-pid=1", "--fork"});
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
            return;
        const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
        if (lines.size() < 2)
            return;
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLocal8Bit(lines.at(0).trimmed()));
        m_busPid = lines.at(1).trimmed().toLongLong();
    }

    ~PrivateKeyring()
    {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.kill();
            m_keyring.waitForFinished(5000);
        }
        if (m_busPid > 0)
            ::kill(pid_t(m_busPid), SIGTERM);
    }

    bool busUp() const { return m_busPid > 0; }
    QString configFolder() const { return m_root.path() + "/config/OrbelPos"; }

    // The keyring daemon answering on the bus, its login keyring unlocked;
    // or, `unlocked` false, with no keyring it can store in until someone
    // answers its password prompt, which nobody here does.
    bool startService(bool unlocked = true)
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
        m_keyring.closeWriteChannel();
        return QTest::qWaitFor([this] { return busHasName("org.freedesktop.secrets"); }, 15000);
    }

    void stopService()
    {
        if (m_keyring.state() == QProcess::NotRunning)
            return;
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
        (void)QTest::qWaitFor([this] { return !busHasName("org.freedesktop.secrets"); }, 5000);
    }

    // One start of the program's secrets; its output lines.
    QStringList start(const char* mode) const
    {
        QProcess child;
        child.setProcessEnvironment(m_env);
        child.start(QStringLiteral(SECRET_STORE_CHILD), {QString::fromLatin1(mode)});
        if (!child.waitForFinished(60000))
            return {QStringLiteral("timed out")};
        return QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)
               << QStringLiteral("exit %1").arg(child.exitCode());
    }

private:
    bool busHasName(const char* name) const
    {
        QProcess ask;
        ask.setProcessEnvironment(m_env);
        ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.ListNames"});
        return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains(name);
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    qint64 m_busPid = 0;
    QProcess m_keyring;
};

} // namespace

// A keyring still unlocking at the first start: the secrets go to the
// owner-only file. At the next start it answers: the vault key and the
// token move into it, the file goes, and the sealed store still opens.
TEST(SecretStore, AKeyringThatAnswersOnlyAtTheSecondStartTakesTheSecretsOver)
{
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() || QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "no keyring daemon here (scripts/install-deps installs it)";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    const QString file = keyring.configFolder() + "/secrets.json";

    EXPECT_EQ(keyring.start("write"), (QStringList{"backend file", "exit 0"}));
    ASSERT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(keyring.start("read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_FALSE(QFileInfo::exists(file));
    // And so it stays.
    EXPECT_EQ(keyring.start("read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
}

// A keyring that answers but cannot store (locked, its password prompt left
// unanswered) at the first start: the secrets go to the owner-only file
// instead of being lost, so the session and the sealed store work; once an
// unlocked keyring answers, they move into it.
TEST(SecretStore, AKeyringThatAnswersButCannotStoreLeavesTheSecretsInTheFile)
{
    if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() || QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "no keyring daemon here (scripts/install-deps installs it)";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    const QString file = keyring.configFolder() + "/secrets.json";

    ASSERT_TRUE(keyring.startService(false));
    EXPECT_EQ(keyring.start("write"), (QStringList{"backend file", "exit 0"}));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(keyring.start("read"), (QStringList{"backend file", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(keyring.startService(true));
    EXPECT_EQ(keyring.start("read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_FALSE(QFileInfo::exists(file));
}
