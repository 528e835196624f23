/*
 * Prepares the job card tests on top of the base fixture by adding photo paths that resolve on the
 * fake server, a navigation object and a session, and takes these away before the base tears down.
 */
#include "JobCardsFixture.h"

#include "backend/KeychainHelper.h"
#include "support/SignedInAccount.h"
#include "ui/PublicFile.h"

#include <QSettings>

namespace repairtest {

void JobCardsFixture::SetUp()
{
    RepairFixture::SetUp();
    // Server paths of photos resolve on the fake server, as on the paired one.
    const QUrl base = server.baseUrl();
    PublicFile::setServerProvider([base] { return base; });
    nav = std::make_unique<AppNav>();
    makeSession();
}

void JobCardsFixture::TearDown()
{
    session.reset();
    nav.reset();
    PublicFile::setServerProvider({});
    RepairFixture::TearDown();
}

void JobCardsFixture::makeSession(bool withToken, bool admin)
{
    // The old session goes before the stored token and rights change; the new one is built after
    // them.
    session.reset();
    if (withToken)
        KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    else
        KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
    if (admin)
        orbel::test::grantAllRights();
    else
        QSettings().remove(QStringLiteral("orbelpos_is_admin"));
    session = std::make_unique<AuthSession>();
}

RepairJob JobCardsFixture::jobOf(const QJsonObject& raw)
{
    return *RepairJob::map(raw);
}

} // namespace repairtest
