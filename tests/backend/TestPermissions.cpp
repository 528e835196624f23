/*
 * Tests how permission names are widened, stored and asked for, how loose user profiles are read,
 * which business settings turn Yappy on, and how secrets are kept by key. The permission tests
 * climb from pure name functions, through rights written straight into QSettings, to sessions that
 * load a profile from a fake server and store what they learn. QSettings and the secret store are
 * shared by the whole process, so tests that depend on settings clear them first, and the file
 * store is chosen before a secret is saved.
 */
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSAccess.h"
#include "backend/POSConnection.h"
#include "backend/UserProfile.h"
#include "platform/SecretStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// Text that does not parse gives an empty object, so a typo in a test's JSON shows up as missing
// fields rather than as an error here.
QJsonObject parseObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Drops order and repeats, so a variant listed twice would go unnoticed.
QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

TEST(PermissionsTest, NamesWidenToTheServersForms)
{
    // The name is trimmed and lowercased first. Then the dot becomes an underscore, and the two
    // parts also swap round an underscore: "sell.view", "sell_view", "view_sell".
    EXPECT_EQ(setOf(AuthSession::permissionVariants(" Sell.View ")), (QSet<QString>{"sell.view", "sell_view", "view_sell"}));
    // From the underscore form the swap uses a dot, so the widening is not symmetric: "view.sell"
    // appears here but not among the variants of "sell.view".
    EXPECT_EQ(setOf(AuthSession::permissionVariants("view_sell")), (QSet<QString>{"view_sell", "view.sell", "sell.view"}));
    // With one dot and one underscore, each separator is swapped in turn. Splitting at the dot
    // gives "update_status_purchase"; splitting at the underscore gives "status.purchase.update".
    EXPECT_EQ(setOf(AuthSession::permissionVariants("purchase.update_status")),
              (QSet<QString>{"purchase.update_status", "purchase.update.status", "purchase_update_status",
                             "update_status_purchase", "status.purchase.update"}));
    // With three parts there is no pair to swap, so the separators change and nothing else.
    EXPECT_EQ(setOf(AuthSession::permissionVariants("a.b.c")), (QSet<QString>{"a.b.c", "a_b_c"}));
    EXPECT_TRUE(AuthSession::permissionVariants("  ").isEmpty());
}

TEST(PermissionsTest, ReportPermissions)
{
    EXPECT_EQ(POSAccess::reportPermission("activity"), QStringLiteral("sell.view"));
    EXPECT_EQ(POSAccess::reportPermission("stock-adj"), QStringLiteral("stock_report.view"));
    EXPECT_FALSE(POSAccess::reportPermission("Profit-Loss"));
    EXPECT_EQ(rawValue(AppSection::panic), QStringLiteral("panic"));
    EXPECT_EQ(fromRaw<AppSection>("reports"), AppSection::reports);
    // Raw values are matched with their case.
    EXPECT_FALSE(fromRaw<AppSection>("Reports"));
}

TEST(PermissionsTest, StoredTestsReadOnlyTheSettings)
{
    QSettings settings;
    settings.clear();
    EXPECT_FALSE(AuthSession::storedCanAny(POSAccess::posView));
    // "VIEW_SELL" is compared in lower case, and "view_sell" is a variant of "sell.view".
    settings.setValue("orbelpos_permissions", R"(["VIEW_SELL"])");
    EXPECT_TRUE(AuthSession::storedCanAny({"sell.view"}));
    EXPECT_FALSE(AuthSession::storedCanAny(POSAccess::expenseView));
    // Asking for no right at all is refused to an ordinary user; the admin flag below turns the
    // same question into a yes.
    EXPECT_FALSE(AuthSession::storedCanAny({}));
    settings.setValue("orbelpos_permissions", "not a list");
    EXPECT_FALSE(AuthSession::storedCanAny({"sell.view"}));
    // The list is removed so that the admin flag alone has to give the answer.
    settings.remove("orbelpos_permissions");
    settings.setValue("orbelpos_is_admin", true);
    EXPECT_TRUE(AuthSession::storedCanAny(POSAccess::reportView));
    EXPECT_TRUE(AuthSession::storedCanAny({}));
}

// Each test starts with a server address, a token and a user name stored but no rights, so a new
// session can load a profile yet does not know what it may do.
class SessionPermissionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        QSettings().clear();
        POSConnection::save(server.baseUrl(), std::nullopt);
        KeychainHelper::save("tok-0", "orbelpos_access_token");
        QSettings().setValue("orbelpos_username", "caja1");
    }

    // Calling it again replaces the earlier answer, which lets one session load two different
    // profiles in turn.
    void serveProfile(const QJsonObject& profile)
    {
        server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{{"data", profile}}));
    }

    FakeBackend server;
};

TEST_F(SessionPermissionsTest, EmptyRightsShowOnlySettingsAndSync)
{
    AuthSession session;
    // Before anything is known, every section shows.
    EXPECT_FALSE(session.permissionsKnown());
    for (const AppSection section : allAppSections())
        EXPECT_TRUE(session.canView(section));

    // An empty list is an answer: the account holds no rights. That differs from having no list,
    // where the sections stay open.
    serveProfile(QJsonObject{{"id", 1}, {"username", "caja1"}, {"permissions", QJsonArray{}}});
    awaitTask(session.loadUserProfile());
    EXPECT_TRUE(session.permissionsKnown());
    EXPECT_FALSE(session.canAny(POSAccess::posView));
    for (const AppSection section : allAppSections()) {
        SCOPED_TRACE(rawValue(section).toStdString());
        EXPECT_EQ(session.canView(section), section == AppSection::settings || section == AppSection::sync);
    }

    // The empty list survives a restart: rights stay known.
    AuthSession restarted;
    // This session loads no profile, so what it knows comes from what the first one stored.
    EXPECT_TRUE(restarted.permissionsKnown());
    EXPECT_FALSE(restarted.canView(AppSection::pos));

    session.logout(false);
    EXPECT_FALSE(session.permissionsKnown());
    EXPECT_TRUE(session.canView(AppSection::reports));
    // When rights are unknown the two questions differ: canView() shows the section, while
    // canAny() refuses the action.
    EXPECT_FALSE(session.canAny(POSAccess::posView));
}

TEST_F(SessionPermissionsTest, RolesAndWidenedNames)
{
    // Rights come from two places here: a map whose false and "0" entries are dropped, and the
    // names nested under each role.
    serveProfile(QJsonObject{
        {"id", "5"},
        {"username", "caja1"},
        {"permissions", QJsonObject{{"sell.view", true}, {"pos.view", false}, {"tax_report.view", "0"}}},
        {"roles", QJsonArray{QJsonObject{{"permissions", QJsonArray{QJsonObject{{"name", " Repair_Create "}}}}}}},
    });
    AuthSession session;
    awaitTask(session.loadUserProfile());
    ASSERT_TRUE(session.userProfile());
    // The role's name is trimmed but keeps its capitals; case is ignored later, when rights are
    // compared.
    EXPECT_EQ(setOf(session.userProfile()->permissions), (QSet<QString>{"sell.view", "Repair_Create"}));
    EXPECT_TRUE(session.canAny({"view_sell"}));
    EXPECT_TRUE(session.canView(AppSection::repair));
    // "0" under a report permission is a refusal, not a grant.
    EXPECT_FALSE(session.canView(AppSection::reports));
    EXPECT_FALSE(session.canView(AppSection::expenses));
    EXPECT_FALSE(session.canAny({}));
    // Loading the profile also wrote the rights to the settings, where the static test finds
    // "Repair_Create" as a form of "repair.create".
    EXPECT_TRUE(AuthSession::storedCanAny({"repair.create"}));

    // An is_admin of 2 counts as true. This profile has no rights list, so the flag alone grants
    // what follows, even the empty question.
    serveProfile(QJsonObject{{"id", 5}, {"username", "jefe"}, {"is_admin", 2}});
    awaitTask(session.loadUserProfile());
    EXPECT_TRUE(session.isAdmin());
    EXPECT_TRUE(session.canAny({}));
    EXPECT_TRUE(AuthSession::storedCanAny(POSAccess::panicAnalyze));
}

TEST(UserProfileTest, ReadsLooseProfiles)
{
    auto profile = UserProfile::parse(parseObject(R"({"id":" 42 ","username":"ana"})"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, 42);
    EXPECT_EQ(profile->status, QStringLiteral("active"));
    EXPECT_EQ(profile->userType, QStringLiteral("user"));
    EXPECT_EQ(profile->displayName(), QStringLiteral("ana"));

    // Spaces round a text id are dropped but a line break is not: " 42 " reads as 42, while "42\n"
    // rejects the whole profile. A missing id or a user name that is not text rejects it too.
    EXPECT_FALSE(UserProfile::parse(parseObject(R"({"id":"42\n","username":"ana"})")));
    EXPECT_FALSE(UserProfile::parse(parseObject(R"({"id":42,"username":7})")));
    EXPECT_FALSE(UserProfile::parse(parseObject(R"({"username":"ana"})")));

    // A blank photo address counts as none, so the avatar's address is used. The empty last name
    // leaves no trailing space in the shown name.
    profile = UserProfile::parse(parseObject(R"({"id":1,"username":"ana","first_name":"  Eva ","last_name":"",
        "is_admin":"si","profile_photo_url":"   ","avatar":{"url":"https://img/a.png"}})"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName(), QStringLiteral("Eva"));
    EXPECT_FALSE(profile->isAdmin);
    EXPECT_EQ(profile->profileImageURL, QStringLiteral("https://img/a.png"));

    profile = UserProfile::parse(parseObject(R"({"id":1,"username":"ana","media":[{"full_url":"https://img/m.png"}]})"));
    EXPECT_EQ(profile->profileImageURL, QStringLiteral("https://img/m.png"));

    // The shown name is the server's text: no bidi control reorders it, no
    // NUL cuts it short, in the names or in the user name shown without them.
    profile = UserProfile::parse(
        parseObject(R"({"id":1,"username":"ana","first_name":"Eva\u202egpj.exe\u0000 Ruiz","surname":"\u2067Sra.\u2069"})"));
    ASSERT_TRUE(profile);
    // The surname goes first. Without U+2067 and U+2069 it is "Sra."; without U+202E and the NUL
    // the first name is "Evagpj.exe Ruiz".
    EXPECT_EQ(profile->displayName(), QStringLiteral("Sra. Evagpj.exe Ruiz"));
    profile = UserProfile::parse(parseObject(R"({"id":1,"username":"ana\u202ezyx"})"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName(), QStringLiteral("anazyx"));

    EXPECT_TRUE(UserProfile::castToBool(QJsonValue("YES")));
    EXPECT_TRUE(UserProfile::castToBool(QJsonValue(2)));
    EXPECT_FALSE(UserProfile::castToBool(QJsonValue("si")));
    // For an object, the keys whose values cast to true are the strings: "0", "false" and "No"
    // drop theirs.
    EXPECT_EQ(UserProfile::strings(
                  parseObject(R"({"v":{"ab":"0","abc":"0","sell.view":"false","pos.view":"No","x":"yes","y":"TRUE"}})")
                      .value("v")),
              (QStringList{"x", "y"}));
}

TEST(YappyRuleTest, DecidesFromAnySettingsObject)
{
    // One positive sign is enough, even beside a flag that is off: "yappy_module" wins over a
    // false "enable_yappy", and a filled secret key wins over "0". The words "none" and "off"
    // count as off, and pos_settings is read although it is JSON packed inside a text.
    const struct {
        const char* json;
        bool expected;
    } cases[] = {
        {R"({})", false},
        {R"({"pos_settings":"{\"enable_yappy\":\"1\"}"})", true},
        {R"({"yappy_enabled":0})", false},
        {R"({"use_yappy":"none"})", false},
        {R"({"enable_yappy":"0","yappy_secret_key":"a1b2c3d4"})", true},
        {R"({"yappy":{"merchant":"abc12345"}})", false},
        {R"({"common_settings":{"bg_yappy":true}})", true},
        {R"({"yappy_key":"off"})", false},
        {R"({"yappy_token":"abc"})", false},
        {R"({"enable_yappy":false,"yappy_module":"yes"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AuthSession::businessEnablesYappy(parseObject(c.json)), c.expected);
    }
}

TEST(KeychainHelperTest, SavesAndReadsSecrets)
{
    platform::SecretStore::setForceFileStore(true);
    // The store must start without this key; a value left by an earlier run would fail here.
    EXPECT_FALSE(KeychainHelper::read("bio_password"));
    KeychainHelper::save("primera", "bio_password");
    // Saving a null string leaves the earlier value in place, so the read below still gives
    // "primera".
    KeychainHelper::save(QString(), "bio_password");
    EXPECT_EQ(KeychainHelper::read("bio_password"), QStringLiteral("primera"));
    KeychainHelper::save("segunda", "bio_password");
    EXPECT_EQ(KeychainHelper::read("bio_password"), QStringLiteral("segunda"));

    // The bytes run from 0xC0 to 0xDF. None is a UTF-8 continuation byte, so the key is not valid
    // text: readData() returns it whole, while read() returns nothing.
    QByteArray key(32, '\0');
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(0xC0 + i);
    KeychainHelper::saveData(key, "djayp.shglkj");
    EXPECT_EQ(KeychainHelper::readData("djayp.shglkj"), key);
    EXPECT_FALSE(KeychainHelper::read("djayp.shglkj"));

    EXPECT_TRUE(KeychainHelper::remove("bio_password"));
    EXPECT_FALSE(KeychainHelper::read("bio_password"));
}

} // namespace
