#include "backend/AccessPayloadParser.h"

#include "backend/APIConfig.h"
#include "backend/AuthError.h"
#include "backend/POSConnection.h"

#include <QByteArray>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kPayload = QStringLiteral(
    R"({"server":"tienda.example.com","username":"caja1","api_password":" clave-01 ","confirm_code":123456})");

AccessPayloadParser::Result expectedResult()
{
    AccessPayloadParser::Result result;
    result.baseURL = QUrl(QStringLiteral("https://tienda.example.com"));
    result.username = QStringLiteral("caja1");
    result.apiPassword = QStringLiteral("clave-01");
    result.confirmCode = QStringLiteral("123456");
    return result;
}

TEST(AccessPayloadParserTest, AcceptsEveryEncodingOfThePayload)
{
    const QByteArray json = kPayload.toUtf8();
    const QString base64 = QString::fromLatin1(json.toBase64());
    const QString base64url = QString::fromLatin1(
        json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(kPayload));

    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"plain JSON", kPayload},
        {"plain JSON with blanks around", QStringLiteral("  \n") + kPayload + QStringLiteral("\n ")},
        {"Base64", base64},
        {"Base64url without padding", base64url},
        {"Base64url in double quotes", QLatin1Char('"') + base64url + QLatin1Char('"')},
        {"Base64url in single quotes", QLatin1Char('\'') + base64url + QLatin1Char('\'')},
        {"Base64 split over lines", base64.left(10) + QStringLiteral("\n") + base64.mid(10)},
        {"percent-encoded", percent},
        {"embedded after a web address", QStringLiteral("https://tienda.example.com/pair?c=") + kPayload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = AccessPayloadParser::parse(c.text);
        ASSERT_TRUE(result.has_value());
        // The embedded form is read from its compact text, which keeps this payload intact.
        EXPECT_EQ(*result, expectedResult());
    }
}

TEST(AccessPayloadParserTest, RejectsWhatIsNotAPayload)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("   \n "),
        QStringLiteral(R"([{"server":"tienda.example.com"}])"),
        QStringLiteral("hola mundo"),
        kPayload + QStringLiteral("tail"),
        QStringLiteral("prefix ") + kPayload + QStringLiteral(" trailing"),
        QStringLiteral(R"({"username":"caja1"})"),
        // A server address that does not normalise spoils the payload even
        // when a later key holds a good one.
        QStringLiteral(R"({"server":"https://","url":"tienda.example.com"})"),
        // Plain http only reaches this computer.
        QStringLiteral(R"({"server":"http://tienda.example.com"})"),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(AccessPayloadParser::parse(text).has_value());
    }
}

TEST(AccessPayloadParserTest, ReadsFieldsLeniently)
{
    auto parse = [](const char* json) { return AccessPayloadParser::parse(QString::fromUtf8(json)); };

    auto result = parse(R"({"server":42,"base_url":"tienda.example.com:8443/panel?x#y","username":"   "})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->baseURL, QUrl("https://tienda.example.com:8443"));
    EXPECT_FALSE(result->username);

    result = parse(R"({"host":"tienda.example.com","password":"uno","api_key":"dos","confirm_code":"12-34 56"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->apiPassword, QStringLiteral("uno"));
    EXPECT_EQ(result->confirmCode, QStringLiteral("123456"));

    const struct {
        const char* json;
        std::optional<QString> code;
    } codes[] = {
        {R"({"url":"a.example.com","confirm_code":"12345"})", std::nullopt},
        {R"({"url":"a.example.com","confirm_code":"1234567"})", std::nullopt},
        {R"({"url":"a.example.com","pairing_code":123456})", std::nullopt},
        {R"({"url":"a.example.com","verify_code":"654 321"})", QStringLiteral("654321")},
        // The first key holding text decides, even with too few digits.
        {R"({"url":"a.example.com","confirm_code":"12","pairing_code":"123456"})", std::nullopt},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.json);
        result = parse(c.json);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->confirmCode, c.code);
    }

    // Found only from its first "{": the compact form has lost every blank.
    result = parse(R"(codigo:{"server":"a.example.com","api_password":"dos palabras"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->apiPassword, QStringLiteral("dospalabras"));

    // A valid escape anywhere decodes the whole text; a lone "%" leaves it alone.
    result = parse(R"({"server":"a.example.com","api_password":"cl%41ve"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->apiPassword, QStringLiteral("clAve"));
    result = parse(R"({"server":"a.example.com","api_password":"100%"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->apiPassword, QStringLiteral("100%"));
}

TEST(POSConnectionTest, NormalisesAddressesToAnOrigin)
{
    const struct {
        const char* text;
        std::optional<QUrl> expected;
    } cases[] = {
        {"tienda.example.com", QUrl("https://tienda.example.com")},
        {"  tienda.example.com:8443  ", QUrl("https://tienda.example.com:8443")},
        {"https://tienda.example.com/panel/login?x=1#top", QUrl("https://tienda.example.com")},
        {"https://usuario:clave@tienda.example.com", QUrl("https://tienda.example.com")},
        {"http://127.0.0.1:8000/zuradudir", QUrl("http://127.0.0.1:8000")},
        {"http://localhost:8000", QUrl("http://localhost:8000")},
        {"http://[::1]:8000", QUrl("http://[::1]:8000")},
        {"http://tienda.example.com", std::nullopt},
        {"ftp://tienda.example.com", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(POSConnection::normalizeBaseURL(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(POSConnectionTest, StoresTheServerAndLastUser)
{
    QSettings().clear();
    EXPECT_FALSE(POSConnection::loadStored());
    EXPECT_FALSE(POSConnection::hasStoredServer());
    EXPECT_EQ(APIConfig::shared().baseURL(), APIConfig::placeholderBaseURL());

    POSConnection::save(QUrl("https://tienda.example.com:8443"), QStringLiteral("caja1"));
    POSConnection::save(QUrl("https://tienda.example.com:8443"), QString());
    const auto stored = POSConnection::loadStored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->baseURL, QUrl("https://tienda.example.com:8443"));
    EXPECT_EQ(stored->username, QStringLiteral("caja1"));
    EXPECT_TRUE(POSConnection::hasStoredServer());

    EXPECT_EQ(APIConfig::shared().api("/sell//12/").toString(),
              QStringLiteral("https://tienda.example.com:8443/zuradudir/api/sell/12"));
    EXPECT_EQ(APIConfig::shared().apiBaseURL().toString(), QStringLiteral("https://tienda.example.com:8443/zuradudir/api"));
}

TEST(AuthErrorTest, Descriptions)
{
    EXPECT_EQ(AuthError::server(QStringLiteral("busy:503")).errorDescription(), QStringLiteral("busy:503"));
    EXPECT_TRUE(AuthError::server(QStringLiteral("busy:503")).isBusy());
    EXPECT_EQ(AuthError::server(QString()).errorDescription(), QString());
    EXPECT_FALSE(AuthError::server(QStringLiteral("Sin stock")).isBusy());
    EXPECT_EQ(AuthError::invalidCredentials().errorDescription(), QStringLiteral("Usuario o contraseña API incorrectos."));
    EXPECT_EQ(AuthError::network().errorDescription(),
              QStringLiteral("No se pudo conectar al servidor. Verifique su conexión."));
    EXPECT_EQ(AuthError::unknown().errorDescription(), QStringLiteral("Ocurrió un error desconocido."));
    EXPECT_STREQ(AuthError::invalidCredentials().what(), "Usuario o contraseña API incorrectos.");
}

} // namespace
