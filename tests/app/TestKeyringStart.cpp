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
