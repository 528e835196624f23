#include "platform/SecretStore.h"

#include "StoreTestSupport.h"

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
