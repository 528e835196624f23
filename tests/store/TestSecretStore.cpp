#include "platform/SecretStore.h"

#include "StoreTestSupport.h"
#include "support/PrivateKeyring.h"

#include <QTimer>

#include <QDir>
#include <QFile>

#include <QScopeGuard>

#include <gtest/gtest.h>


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

    // Damaged, not "cannot be read now": trying again gives the same.
    const auto result = store.read(QStringLiteral("djayp.shglkj"));
    EXPECT_TRUE(result.damaged());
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

// One start of the program's secrets (SecretStoreChild.cpp): its output lines.
QStringList startSecrets(const orbel::test::PrivateKeyring& keyring, const char* mode)
{
    return keyring.run(QStringLiteral(SECRET_STORE_CHILD), {QString::fromLatin1(mode)}, 60000);
}

// Lines compared as one text, which a failure prints readably.
std::string said(const QStringList& lines)
{
    return lines.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

#define SKIP_WITHOUT_KEYRING()                                                                                         \
    if (!orbel::test::PrivateKeyring::available())                                                                     \
    GTEST_SKIP() << "no keyring daemon here (scripts/install-deps installs it)"

// A keyring still unlocking at the first start: the secrets go to the
// owner-only file. At the next start it answers: the vault key and the
// token move into it, the file goes, and the sealed store still opens.
TEST(SecretStore, AKeyringThatAnswersOnlyAtTheSecondStartTakesTheSecretsOver)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    const QString file = keyring.configFolder() + "/secrets.json";

    EXPECT_EQ(startSecrets(keyring, "write"), (QStringList{"backend file", "exit 0"}));
    ASSERT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(startSecrets(keyring, "read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_FALSE(QFileInfo::exists(file));
    // And so it stays.
    EXPECT_EQ(startSecrets(keyring, "read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
}

// A keyring that answers but cannot store (locked, its password prompt left
// unanswered) at the first start: the secrets go to the owner-only file
// instead of being lost, so the session and the sealed store work; once an
// unlocked keyring answers, they move into it.
TEST(SecretStore, AKeyringThatAnswersButCannotStoreLeavesTheSecretsInTheFile)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    const QString file = keyring.configFolder() + "/secrets.json";

    ASSERT_TRUE(keyring.startService(false));
    EXPECT_EQ(startSecrets(keyring, "write"), (QStringList{"backend file", "exit 0"}));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(startSecrets(keyring, "read"), (QStringList{"backend file", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(keyring.startService(true));
    EXPECT_EQ(startSecrets(keyring, "read"), (QStringList{"backend secret-service", "token tok-1", "row guardado", "exit 0"}));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A keyring that held the secrets comes back locked (its password prompt
// unanswered): it says "not found" for the vault key, which is not taken for
// a lost key. Opening stops with the keyring named, setting the copy aside
// moves nothing and makes no key, and once it is unlocked all is there.
TEST(SecretStore, ALockedKeyringIsNotALostKey)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(said(startSecrets(keyring, "write")), "backend secret-service | exit 0");
    const QString sealed = keyring.dataFolder() + "/llavero.sqlite.sealed";
    const QByteArray copy = storetest::readAll(sealed);
    ASSERT_FALSE(copy.isEmpty());

    ASSERT_TRUE(keyring.startService(false));
    EXPECT_EQ(said(startSecrets(keyring, "read")), "backend secret-service | token - | vault keyring-unavailable | exit 4");
    EXPECT_EQ(said(startSecrets(keyring, "setaside")), "backend secret-service | vault keyring-unavailable | exit 4");
    EXPECT_EQ(storetest::readAll(sealed), copy);
    EXPECT_EQ(said(QDir(keyring.dataFolder()).entryList({"*.unreadable-*"}, QDir::Files)), "");

    ASSERT_TRUE(keyring.startService(true));
    EXPECT_EQ(said(startSecrets(keyring, "read")), "backend secret-service | token tok-1 | row guardado | exit 0");
}

namespace {

// The backend marker says "file" while the keyring holds the secrets (a kill
// between their move and the marker, or a marker written before).
void markFileBackend(const orbel::test::PrivateKeyring& keyring)
{
    QFile marker(keyring.configFolder() + "/secret-backend");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("file\n");
}

} // namespace

// The keyring that holds the secrets is absent at one start (not yet
// running): the vault key cannot be read now, which is never taken for a
// lost key (no fresh start offered, nothing set aside, no key made); the
// next start with the keyring finds everything.
TEST(SecretStore, AKeyringAbsentAtOneStartIsNotALostKey)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(said(startSecrets(keyring, "write")), "backend secret-service | exit 0");
    const QString sealed = keyring.dataFolder() + "/llavero.sqlite.sealed";
    const QByteArray copy = storetest::readAll(sealed);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_NO_FATAL_FAILURE(markFileBackend(keyring));

    keyring.stopService();
    EXPECT_EQ(said(startSecrets(keyring, "read")), "backend file | token - | vault keyring-unavailable | exit 4");
    EXPECT_EQ(said(startSecrets(keyring, "setaside")), "backend file | vault keyring-unavailable | exit 4");
    EXPECT_EQ(storetest::readAll(sealed), copy);
    EXPECT_EQ(said(QDir(keyring.dataFolder()).entryList({"*.unreadable-*"}, QDir::Files)), "");

    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(said(startSecrets(keyring, "read")), "backend secret-service | token tok-1 | row guardado | exit 0");
}

// "Reintentar" once the keyring runs: the program asks it again in the same
// run, as a new start would, and everything opens.
TEST(SecretStore, ReintentarAsksTheKeyringAgain)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(said(startSecrets(keyring, "write")), "backend secret-service | exit 0");
    ASSERT_NO_FATAL_FAILURE(markFileBackend(keyring));
    keyring.stopService();

    // The keyring starts while the child waits on its "Reintentar".
    QTimer::singleShot(1500, [&keyring] {
        ASSERT_TRUE(keyring.startService());
        QFile go(keyring.configFolder() + "/go");
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    });
    EXPECT_EQ(said(startSecrets(keyring, "retry")),
              "backend file | token - | vault keyring-unavailable | backend secret-service | token tok-1 | row guardado | exit 0");
}

// An older start that did not know the keyring had answered here took the
// key for lost while the keyring was absent: the copy sealed with the
// keyring's key was set aside and a new key in the file sealed a new copy,
// with an unsent row. When the keyring answers again its own key stays in
// it, but the one that opens the current copy is the one used, start after
// start; the other is kept aside for the copy it opens.
TEST(SecretStore, TheKeyThatOpensTheCurrentCopyWinsOverTheKeyringsOwn)
{
    SKIP_WITHOUT_KEYRING();
    orbel::test::PrivateKeyring keyring;
    ASSERT_TRUE(keyring.busUp());
    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(said(startSecrets(keyring, "write")), "backend secret-service | exit 0");

    keyring.stopService();
    ASSERT_TRUE(QFile::remove(keyring.configFolder() + "/secret-keyring-used"));
    ASSERT_NO_FATAL_FAILURE(markFileBackend(keyring));
    EXPECT_EQ(said(startSecrets(keyring, "read")), "backend file | token - | vault key-missing | exit 4");
    EXPECT_EQ(said(startSecrets(keyring, "setaside")), "backend file | set aside | exit 0");
    EXPECT_EQ(said(startSecrets(keyring, "write")), "backend file | exit 0");
    const QString sealed = keyring.dataFolder() + "/llavero.sqlite.sealed";
    ASSERT_TRUE(QFileInfo::exists(sealed));

    ASSERT_TRUE(keyring.startService());
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(said(startSecrets(keyring, "read")), "backend secret-service | token tok-1 | row guardado | exit 0");
    }
    // The keyring's own key still opens the copy set aside at the fresh start.
    EXPECT_EQ(said(startSecrets(keyring, "openaside")), "backend secret-service | aside opens | exit 0");
}
