/*
 * Loads profile photos through the shared avatar store from fake servers and checks who receives
 * the token, when a request is made and which photo stays visible. A test registers an image or a
 * failure, builds a profile with profileWithPhoto() and awaits load(), then reads the store's
 * image and addresses and the requests the server recorded. The store keeps its state between
 * loads, so SetUp() clears it, and the tests on switching users depend on the order of their
 * loads.
 */
#include "app/UserAvatar.h"
#include "app/UserAvatarStore.h"
#include "backend/POSConnection.h"
#include "backend/UserProfile.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

// Makes a real PNG in memory, so the store has something to decode. The buffer writes straight
// into the byte array, which is declared first and so outlives it.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The lower-case first name makes the expected initial "A" prove the upper-casing; the user name
// would have given "C".
UserProfile profileWithPhoto(const std::optional<QString>& photo)
{
    UserProfile profile;
    profile.id = 1;
    profile.username = QStringLiteral("caja1");
    profile.firstName = QStringLiteral("ana");
    profile.profileImageURL = photo;
    return profile;
}

class UserAvatarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The saved connection defines the origin that may receive the token.
        POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
        UserAvatarStore::clearCache();
    }
    void load(const UserProfile& profile, const std::optional<QString>& token)
    {
        orbel::test::awaitTask(UserAvatarStore::shared().load(profile, token));
    }

    FakeBackend server;
    FakeBackend elsewhere; // another origin: another port on this machine
};

TEST_F(UserAvatarTest, TokenGoesOnlyToTheServerOrigin)
{
    // The picture is twice as wide as it is high, so equal sides afterwards can come only from the
    // store.
    server.on("GET", "/uploads/me.png", FakeBackend::Reply::raw(png(600, 300), 200, "image/png"));
    load(profileWithPhoto(QStringLiteral("/uploads/me.png")), QStringLiteral("tok-1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().bearerToken(), QStringLiteral("tok-1"));
    const QImage image = UserAvatarStore::shared().image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), image.height()); // squeezed whole into the square

    elsewhere.on("GET", "/photos/me.png", FakeBackend::Reply::raw(png(40, 40), 200, "image/png"));
    // Same host but another port makes another origin: the photo is still requested, only without
    // the token.
    load(profileWithPhoto(elsewhere.baseUrl().toString() + QStringLiteral("/photos/me.png")), QStringLiteral("tok-1"));
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_FALSE(elsewhere.requests().first().bearerToken());
    EXPECT_TRUE(elsewhere.requests().first().header("authorization").isEmpty());
    EXPECT_EQ(UserAvatarStore::shared().loadedURL(), elsewhere.baseUrl().toString() + QStringLiteral("/photos/me.png"));
}

TEST_F(UserAvatarTest, FailuresKeepTheInitialAndAllowARetry)
{
    struct Case
    {
        const char* name;
        FakeBackend::Reply reply;
    };
    const Case cases[] = {
        {"not found", FakeBackend::Reply::empty(404)},
        {"server error", FakeBackend::Reply::empty(500)},
        {"a web page", FakeBackend::Reply::raw("<html>login</html>", 200, "text/html")},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a path of its own, such as /p/not-found.png, so no case meets the state
        // left by another.
        const QString path = QStringLiteral("/p/") + QString::fromLatin1(c.name).replace(' ', '-') + QStringLiteral(".png");
        server.on("GET", path, c.reply);
        // The token is present but empty, which differs from having no token at all.
        load(profileWithPhoto(path), QString());
        load(profileWithPhoto(path), QString()); // not stuck "loading"
        // Both loads must reach the server, so the total runs 2, 4, 6 over the three cases.
        asked += 2;
        EXPECT_EQ(server.requests().size(), asked);
        EXPECT_FALSE(UserAvatarStore::shared().loadingURL());
        EXPECT_TRUE(server.requests().last().header("authorization").isEmpty()); // empty token: no header
    }
    EXPECT_EQ(UserAvatar::initials(std::nullopt), QStringLiteral("U"));
    EXPECT_EQ(UserAvatar::initials(profileWithPhoto(std::nullopt)), QStringLiteral("A"));
    // With neither a first name nor a user name there is no letter to show; "U" is only for a
    // missing profile.
    UserProfile nameless = profileWithPhoto(std::nullopt);
    nameless.firstName.reset();
    nameless.username.clear();
    EXPECT_EQ(UserAvatar::initials(nameless), QString());
}

TEST_F(UserAvatarTest, TwoAvatarsShareOneDownloadAndUnusableAddressesAskNothing)
{
    server.on("GET", "/uploads/two.png", FakeBackend::Reply::raw(png(30, 30), 200, "image/png").delayed(50));
    // A QCoro task starts running when it is created, so the 50 ms delay keeps this download under
    // way when the second load begins.
    auto first = UserAvatarStore::shared().load(profileWithPhoto(QStringLiteral("uploads/two.png")), QStringLiteral("t"));
    auto second = UserAvatarStore::shared().load(profileWithPhoto(QStringLiteral("uploads/two.png")), QStringLiteral("t"));
    orbel::test::awaitTask(std::move(first));
    orbel::test::awaitTask(std::move(second));
    EXPECT_EQ(server.requests().size(), 1);

    // None of these may lead to a request, so the count stays at the 1 left by the shared
    // download.
    for (const char* stored : {"", "   ", "img/default.png", "file:///etc/passwd"})
        load(profileWithPhoto(QString::fromLatin1(stored)), QStringLiteral("t"));
    load(profileWithPhoto(std::nullopt), QStringLiteral("t"));
    EXPECT_EQ(server.requests().size(), 1);
}

// After a sign-out or an account switch the next user never sees the previous
// user's photo: not when they have none, not when theirs fails, and not when
// the previous user's download finishes late.
TEST_F(UserAvatarTest, TheNextUserNeverSeesThePreviousUsersPhoto)
{
    server.on("GET", "/uploads/first.png", FakeBackend::Reply::raw(png(30, 30), 200, "image/png"));
    server.on("GET", "/uploads/missing.png", FakeBackend::Reply::empty(404));
    server.on("GET", "/uploads/slow.png", FakeBackend::Reply::raw(png(30, 30), 200, "image/png").delayed(300));
    UserAvatarStore& store = UserAvatarStore::shared();
    // An ASSERT inside a lambda leaves only the lambda, not the test.
    const auto showFirstUser = [&] {
        load(profileWithPhoto(QStringLiteral("/uploads/first.png")), QStringLiteral("t1"));
        ASSERT_FALSE(store.image().isNull());
    };

    showFirstUser();
    // Both users carry id 1 here, so the photo address and the token are all that differ between
    // them.
    load(profileWithPhoto(std::nullopt), QStringLiteral("t2")); // next user has no photo
    EXPECT_TRUE(store.image().isNull());
    EXPECT_FALSE(store.loadedURL());

    showFirstUser();
    orbel::test::awaitTask(store.load(std::nullopt, std::nullopt)); // signed out
    EXPECT_TRUE(store.image().isNull());

    showFirstUser();
    // The old photo must go even though nothing replaces it.
    load(profileWithPhoto(QStringLiteral("/uploads/missing.png")), QStringLiteral("t2"));
    EXPECT_TRUE(store.image().isNull());

    // The first user's slow photo arrives after the switch: it is not shown.
    auto late = store.load(profileWithPhoto(QStringLiteral("/uploads/slow.png")), QStringLiteral("t1"));
    load(profileWithPhoto(std::nullopt), QStringLiteral("t2"));
    // Waiting for the slow download matters: without it the image would be empty merely because
    // the reply had not come yet.
    orbel::test::awaitTask(std::move(late));
    EXPECT_TRUE(store.image().isNull());
    EXPECT_FALSE(store.loadingURL());

    // The same user again keeps the photo without a new request.
    showFirstUser();
    // Counted after the photo is shown, so that a further request by the next load would be
    // noticed.
    const int asked = server.requests().size();
    load(profileWithPhoto(QStringLiteral("/uploads/first.png")), QStringLiteral("t1"));
    EXPECT_FALSE(store.image().isNull());
    EXPECT_EQ(server.requests().size(), asked);
}

} // namespace
