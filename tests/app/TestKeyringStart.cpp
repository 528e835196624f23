// The program started again and again on a desktop whose secrets live in a
// real keyring (gnome-keyring on a private session bus), as a shop's
// computer runs it: each start is the program's own start path in a process
// of its own, its event loop running for seconds after the window settles.
#include "AppTestSupport.h"

#include "support/FakeBackend.h"
#include "support/PrivateKeyring.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;
using orbel::test::PrivateKeyring;

namespace {

// How long each start keeps running once its window settled: long enough
// for whatever the start queued (the keyring's calls included) to be done.
const QString kHoldMs = QStringLiteral("2000");

// The shop's server (the account downloads, and a sale sent is answered
// "busy", so it stays unsent from start to start) and a private keyring.
struct KeyringShop
{
    FakeBackend server;
    PrivateKeyring keyring;

    KeyringShop()
    {
        apptest::serveAccount(server, QJsonArray{"pos.view", "sell.create"});
        server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "ocupado"}}, 503));
    }

    // A signed-in session stored by the program, the keyring answering from
    // the first (`keyringFirst`) or not yet: what the program said.
    std::string seeded(bool keyringFirst);
};

QStringList startOnKeyring(const PrivateKeyring& keyring, bool sell = false)
{
    QStringList arguments{QStringLiteral("run"), kHoldMs};
    if (sell)
        arguments << QStringLiteral("sell");
    return keyring.run(QStringLiteral(KEYRING_START_CHILD), arguments);
}

// Lines compared as one text, which a failure prints readably.
std::string linesSaid(const QStringList& lines)
{
    return lines.join(QStringLiteral(" | ")).toStdString();
}

std::string KeyringShop::seeded(bool keyringFirst)
{
    if (!keyring.busUp())
        return "no session bus";
    if (keyringFirst && !keyring.startService())
        return "no keyring";
    return linesSaid(keyring.run(QStringLiteral(KEYRING_START_CHILD), {QStringLiteral("seed"), server.baseUrl().toString()}));
}

// The plain databases in the program's folder (none may stay once it quit).
QStringList plainDatabasesIn(const PrivateKeyring& keyring)
{
    QStringList plain;
    for (const QFileInfo& info : QDir(keyring.dataFolder()).entryInfoList(QDir::Files)) {
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.read(16).startsWith("SQLite format 3"))
            plain << info.fileName();
    }
    return plain;
}

// The first start downloads the account and leaves one sale unsent; then
// `starts` more starts each find the same account with that sale.
void expectStartsKeepTheAccount(const PrivateKeyring& keyring, int starts)
{
    const QStringList first = startOnKeyring(keyring, true);
    ASSERT_EQ(first.size(), 2) << linesSaid(first);
    ASSERT_TRUE(first.at(0).startsWith(QStringLiteral("shell "))) << linesSaid(first);
    ASSERT_EQ(first.at(1), QStringLiteral("exit 0"));
    const QString scope = first.at(0).section(QLatin1Char(' '), 1, 1);
    const QStringList expected{QStringLiteral("shell %1 unsent 1").arg(scope), QStringLiteral("exit 0")};
    for (int i = 0; i < starts; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(linesSaid(startOnKeyring(keyring)), linesSaid(expected));
        EXPECT_EQ(linesSaid(plainDatabasesIn(keyring)), "");
    }
}

} // namespace

#define SKIP_WITHOUT_KEYRING()                                                                                         \
    if (!PrivateKeyring::available())                                                                                  \
    GTEST_SKIP() << "no keyring daemon here (scripts/install-deps installs it)"

TEST(KeyringStart, EveryStartOnAWorkingKeyringOpensTheAccountWithItsUnsentWork)
{
    SKIP_WITHOUT_KEYRING();
    KeyringShop shop;
    ASSERT_EQ(shop.seeded(true), "backend secret-service | exit 0");

    expectStartsKeepTheAccount(shop.keyring, 20);
    EXPECT_FALSE(QFile::exists(shop.keyring.configFolder() + QStringLiteral("/secrets.json")));
}

// The secrets were kept in the owner-only file while no keyring answered;
// the keyring answers at a later start, the secrets move into it during that
// start, and every start after it works from the keyring.
TEST(KeyringStart, SecretsInTheFileMoveIntoAKeyringThatStartsLater)
{
    SKIP_WITHOUT_KEYRING();
    KeyringShop shop;
    ASSERT_EQ(shop.seeded(false), "backend file | exit 0");
    const QString file = shop.keyring.configFolder() + QStringLiteral("/secrets.json");
    ASSERT_TRUE(QFile::exists(file));

    ASSERT_TRUE(shop.keyring.startService());
    expectStartsKeepTheAccount(shop.keyring, 5);
    EXPECT_FALSE(QFile::exists(file));
}

// After the keyring held the secrets it comes back locked, then is gone:
// each start says so in plain words, with no way out that would leave the
// copy behind, and crashes never. Once it is unlocked the account opens
// with its unsent sale.
TEST(KeyringStart, AKeyringLockedOrGoneIsSaidPlainlyAndNothingIsLost)
{
    SKIP_WITHOUT_KEYRING();
    KeyringShop shop;
    ASSERT_EQ(shop.seeded(true), "backend secret-service | exit 0");
    PrivateKeyring& keyring = shop.keyring;
    expectStartsKeepTheAccount(keyring, 0);
    const QString scope = startOnKeyring(keyring).value(0);
    ASSERT_TRUE(scope.startsWith(QStringLiteral("shell "))) << scope.toStdString();

    const auto expectSaidPlainly = [&] {
        const QStringList seen = startOnKeyring(keyring);
        ASSERT_EQ(seen.size(), 2) << linesSaid(seen);
        // Only "Reintentar": the key may well be there once it is unlocked.
        EXPECT_TRUE(seen.at(0).startsWith(QStringLiteral("unavailable: El llavero del sistema no se puede leer ahora")))
            << seen.at(0).toStdString();
        EXPECT_FALSE(seen.at(0).endsWith(QStringLiteral("+apartar")));
        EXPECT_EQ(seen.at(1), QStringLiteral("exit 0"));
        EXPECT_EQ(linesSaid(QDir(keyring.dataFolder()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files)), "");
    };
    ASSERT_TRUE(keyring.startService(false));
    for (int i = 0; i < 2; ++i)
        expectSaidPlainly();
    keyring.stopService();
    for (int i = 0; i < 3; ++i)
        expectSaidPlainly();

    ASSERT_TRUE(keyring.startService());
    EXPECT_EQ(linesSaid(startOnKeyring(keyring)), linesSaid({scope, "exit 0"}));
}

namespace {

// A secrets file of the program's own shape holding one vault key.
void writeFileVaultKey(const PrivateKeyring& keyring, const QByteArray& key)
{
    QDir().mkpath(keyring.configFolder());
    QFile file(keyring.configFolder() + QStringLiteral("/secrets.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QJsonObject items{{QStringLiteral("djayp.shglkj"), QString::fromLatin1(key.toBase64())}};
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("com.orbelpos.OrbelPos.credentials"), items}}).toJson());
}

} // namespace

// A kill between the secrets' move into the keyring and the marker's write
// leaves the marker saying "file" while the keyring holds the vault key; the
// file may hold nothing, or a different key made since. Whether the keyring
// is locked at that start or not, its key is never taken for lost nor
// written over, and the sealed copy opens with it once it can be read.
TEST(KeyringStart, AKillBeforeTheMarkerNeverCostsTheKeyringsKey)
{
    SKIP_WITHOUT_KEYRING();
    for (const bool otherKeyInFile : {false, true}) {
        SCOPED_TRACE(otherKeyInFile ? "a different key in the file" : "no file");
        KeyringShop shop;
        ASSERT_EQ(shop.seeded(true), "backend secret-service | exit 0");
        PrivateKeyring& keyring = shop.keyring;
        expectStartsKeepTheAccount(keyring, 0);
        const QString scope = startOnKeyring(keyring).value(0);
        ASSERT_TRUE(scope.startsWith(QStringLiteral("shell "))) << scope.toStdString();
        keyring.stopService();

        QFile marker(keyring.configFolder() + QStringLiteral("/secret-backend"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("file\n");
        marker.close();
        if (otherKeyInFile)
            writeFileVaultKey(keyring, QByteArray(32, 'k'));

        if (!otherKeyInFile) {
            ASSERT_TRUE(keyring.startService(false));
            const QStringList locked = startOnKeyring(keyring);
            ASSERT_EQ(locked.size(), 2) << linesSaid(locked);
            EXPECT_TRUE(locked.at(0).startsWith(QStringLiteral("unavailable: El llavero del sistema no se puede leer ahora")))
                << locked.at(0).toStdString();
            EXPECT_FALSE(locked.at(0).endsWith(QStringLiteral("+apartar")));
            keyring.stopService();
        }

        ASSERT_TRUE(keyring.startService());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(linesSaid(startOnKeyring(keyring)), linesSaid({scope, "exit 0"}));
        EXPECT_EQ(linesSaid(QDir(keyring.dataFolder()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files)), "");
        EXPECT_FALSE(QFile::exists(keyring.configFolder() + QStringLiteral("/secrets.json")));
        const QStringList setAside
            = QDir(keyring.configFolder()).entryList({QStringLiteral("secrets.json.set-aside-*")}, QDir::Files);
        ASSERT_EQ(setAside.size(), otherKeyInFile ? 1 : 0);
        if (otherKeyInFile) {
            QFile aside(keyring.configFolder() + QLatin1Char('/') + setAside.at(0));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_TRUE(aside.readAll().contains(QByteArray(32, 'k').toBase64()));
            EXPECT_EQ(aside.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        }
    }
}
