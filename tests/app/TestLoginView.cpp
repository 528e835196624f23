#include "AppTestSupport.h"

#include "app/login/GuideThumb.h"
#include "app/login/LoginController.h"
#include "app/login/LoginTextArea.h"
#include "app/login/LoginView.h"
#include "app/login/LoginWaitDots.h"
#include "app/login/QRAccessDecoder.h"

#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "support/FakeBackend.h"
#include "support/TestHome.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "ui/AppAppearance.h"
#include "ui/FocusRing.h"

#include <QFile>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;
using Step = LoginController::Step;

namespace {

QImage qrImage(const QString& payload, int size = 240)
{
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(payload.toStdString(), size, size);
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Several codes side by side on a white screenshot.
QImage screenshot(const QStringList& payloads)
{
    QImage sheet(300 * int(payloads.size()) + 40, 340, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < payloads.size(); ++i)
        p.drawImage(20 + 300 * i, 40, qrImage(payloads.at(i)));
    return sheet;
}

QString json(const QString& server)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"server", server},
                                                       {"username", "caja1"},
                                                       {"api_password", "clave-1"}})
                                 .toJson(QJsonDocument::Compact));
}

QString savedImage(const QImage& image, const QString& name)
{
    const QString path = orbel::test::homePath() + u'/' + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

class LoginViewTest : public apptest::ProgramTest
{
protected:
    void SetUp() override
    {
        platform::SecretStore::setForceFileStore(true);
        QSettings().clear();
    }
    void TearDown() override
    {
        // A sign-in leaves its profile refresh running; let it end before the server goes.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !session.isSignedIn() || session.isBusinessContextReady(); }, 5000))
            << "the sign-in's profile refresh never ended";
        ProgramTest::TearDown();
    }
    FakeBackend server;
    AuthSession session;
};

TEST_F(LoginViewTest, QRDecoderPicksTheAccessCodeAmongTheCodesOfAnImage)
{
    const QString code = json(server.baseUrl().toString());
    // An unrelated link first, the access code second.
    EXPECT_EQ(QRAccessDecoder::decode(screenshot({QStringLiteral("https://example.com/menu"), code})), code);
    // URL-safe Base64 without padding is an access code as it stands.
    const QString encoded = QString::fromLatin1(
        code.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(QRAccessDecoder::decode(screenshot({encoded})), encoded);
    // Blanks around a code are trimmed.
    EXPECT_EQ(QRAccessDecoder::decode(screenshot({QStringLiteral("\n  ") + code + QStringLiteral("  ")})), code);
    // No access code at all: the first payload, untouched.
    EXPECT_EQ(QRAccessDecoder::decode(screenshot({QStringLiteral(" hola "), QStringLiteral("otra")})),
              QStringLiteral(" hola "));
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(QRAccessDecoder::decode(blank));
    EXPECT_FALSE(QRAccessDecoder::decode(QImage()));
}

TEST_F(LoginViewTest, QRImageFilesFeedTheSignInFlowWithItsMessages)
{
    LoginView view(session);
    LoginController* c = view.controller();
    struct Case
    {
        const char* name;
        QString path;
        QString message;
        QString codeShown;
    };
    QFile text(orbel::test::homePath() + QStringLiteral("/nota.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("esto es texto, no una imagen");
    text.close();
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString linkOnly = savedImage(screenshot({QStringLiteral("https://example.com/menu")}), "link.png");
    const QList<Case> cases = {
        {"not an image", text.fileName(), QStringLiteral("No se pudo abrir la imagen."), {}},
        {"no QR code", savedImage(blank, "blank.png"), QStringLiteral("No se encontró un QR válido en la imagen."), {}},
        {"QR code of something else", linkOnly,
         QStringLiteral("Código no válido. En Zuradudir use «Copiar código de acceso»."),
         QStringLiteral("https://example.com/menu")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        view.setImagePicker([&k](QWidget*) { return k.path; });
        view.pickQRImage();
        EXPECT_EQ(c->statusMessageText(), k.message);
        EXPECT_EQ(c->step(), Step::connect);
        EXPECT_EQ(view.findChild<LoginTextArea*>("accessCodeArea")->text(), k.codeShown);
        EXPECT_FALSE(POSConnection::hasStoredServer());
    }

    // A cancelled picker changes nothing.
    view.setImagePicker([](QWidget*) { return QString(); });
    view.pickQRImage();
    EXPECT_EQ(c->statusMessageText(), cases.last().message);

    // A good code links the computer and starts the sign-in it carries.
    const QString good = savedImage(screenshot({json(server.baseUrl().toString())}), "good.png");
    view.setImagePicker([&good](QWidget*) { return good; });
    QSignalSpy finished(c, &LoginController::loginFinished);
    view.pickQRImage();
    EXPECT_EQ(c->step(), Step::credentials);
    EXPECT_TRUE(finished.wait(10000));
    EXPECT_EQ(server.requestCount("POST", "mobile/login"), 1);
}

TEST_F(LoginViewTest, FormsFollowTheSteps)
{
    LoginView view(session);
    view.resize(980, 640);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    LoginController* c = view.controller();
    auto* forms = view.findChild<QStackedWidget*>("loginForms");
    auto* area = view.findChild<LoginTextArea*>("accessCodeArea");
    auto* connectContinue = view.findChild<QPushButton*>("connectContinue");
    ASSERT_TRUE(forms && area && connectContinue);
    EXPECT_EQ(forms->currentWidget()->objectName(), QStringLiteral("connectForm"));
    EXPECT_FALSE(view.findChild<QWidget*>("linkedBlock")->isVisible());

    // Blanks leave Continue disabled; typing reaches the controller and hides the placeholder.
    QTest::keyClicks(area->editor(), QStringLiteral("   "));
    EXPECT_EQ(c->accessCode(), QStringLiteral("   "));
    EXPECT_FALSE(connectContinue->isEnabled());
    EXPECT_FALSE(area->placeholderLabel()->isVisible());
    area->editor()->clear();
    EXPECT_TRUE(area->placeholderLabel()->isVisible());

    // While the box has the focus, a change made elsewhere does not replace the user's text.
    area->editor()->setFocus();
    QTest::keyClicks(area->editor(), QStringLiteral("abc"));
    c->setAccessCode(QStringLiteral("otro"));
    EXPECT_EQ(area->text(), QStringLiteral("abc"));
    // Once another control has the focus, the next update brings it in step.
    view.findChild<QPushButton*>("pickQRButton")->setFocus();
    c->setAccessCode(QStringLiteral("otro2"));
    EXPECT_EQ(area->text(), QStringLiteral("otro2"));

    // A code without password: credentials with the chip, the server line and the message.
    const QString code = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()}, {"username", "caja1"}}).toJson());
    c->applyAccessPayload(code);
    EXPECT_EQ(forms->currentWidget()->objectName(), QStringLiteral("credentialsForm"));
    EXPECT_TRUE(view.findChild<QWidget*>("linkedChip")->isVisible());
    EXPECT_EQ(view.findChild<QLabel*>("serverLabel")->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(view.findChild<QLineEdit*>("usernameField")->text(), QStringLiteral("caja1"));
    EXPECT_EQ(view.findChild<QLabel*>("credentialsMessage")->text(),
              QStringLiteral("Acceso vinculado. Complete usuario y contraseña API si faltan."));
    EXPECT_FALSE(view.findChild<QWidget*>("touchIdButton")->isVisible());
    auto* signIn = view.findChild<QPushButton*>("credentialsContinue");
    EXPECT_FALSE(signIn->isEnabled());
    auto* password = view.findChild<QLineEdit*>("passwordField");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, QStringLiteral("clave-1"));
    EXPECT_EQ(c->password(), QStringLiteral("clave-1"));
    EXPECT_TRUE(signIn->isEnabled());

    // "Link again" goes back to the code, where the linked block now shows.
    QTest::mouseClick(view.findChild<QPushButton*>("rebindButton"), Qt::LeftButton);
    EXPECT_EQ(forms->currentWidget()->objectName(), QStringLiteral("connectForm"));
    EXPECT_TRUE(view.findChild<QWidget*>("linkedBlock")->isVisible());
    QTest::mouseClick(view.findChild<QPushButton*>("useLinkedButton"), Qt::LeftButton);
    EXPECT_EQ(c->step(), Step::credentials);
}

// A button that cannot be pressed wears the program's one disabled look on
// the sign-in too, in either scheme: Continuar before a code is typed.
TEST_F(LoginViewTest, DeadButtonsAreGreyInEitherScheme)
{
    AppAppearance::installOnApplication();
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    LoginView view(session);
    view.resize(980, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto expectGrey = [](QPushButton* button) {
        ASSERT_TRUE(button);
        ASSERT_FALSE(button->isEnabled()) << button->objectName().toStdString();
        for (const orbel::test::ScreenLook& look : {orbel::test::kScreenLooks[0], orbel::test::kScreenLooks[2]}) {
            SCOPED_TRACE(look.name() + " " + button->objectName().toStdString());
            orbel::test::wear(look);
            EXPECT_TRUE(orbel::test::looksDisabled(button));
        }
    };
    expectGrey(view.findChild<QPushButton*>("connectContinue"));
}

TEST_F(LoginViewTest, PairingFormShowsTheCodeInTwoGroupsAndTheThemeButtonCycles)
{
    server.on("POST", "mobile/pairing/start",
              FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", "p-1"}}).delayed(200));
    LoginView view(session);
    view.show();
    LoginController* c = view.controller();
    c->setPollIntervalMs(50);
    QSignalSpy started(c, &LoginController::pairingStarted);
    c->applyAccessPayload(QString::fromUtf8(QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()},
                                                                        {"username", "caja1"},
                                                                        {"api_password", "clave-1"},
                                                                        {"confirm_code", "12a34b56"}})
                                                .toJson()));
    auto* cancel = view.findChild<QPushButton*>("pairingCancel");
    EXPECT_EQ(view.findChild<QLabel*>("pairingCodeLabel")->text(), QStringLiteral("123  456"));
    ASSERT_TRUE(started.wait(5000));
    EXPECT_TRUE(cancel->isEnabled());
    // The lead above says where to type the code; the status line does not repeat it.
    EXPECT_EQ(view.findChild<QLabel*>("pairingInfoLabel")->text(), QStringLiteral("Esperando confirmación…"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->step() == Step::connect; }, 5000));

    auto* theme = view.findChild<QToolButton*>("themeButton");
    AppAppearance::shared().setMode(AppThemeMode::system);
    QStringList symbols{theme->property("symbol").toString()};
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(theme, Qt::LeftButton);
        symbols << theme->property("symbol").toString();
    }
    EXPECT_EQ(symbols, (QStringList{"circle.lefthalf.filled", "sun.max.fill", "moon.fill", "circle.lefthalf.filled"}));
    EXPECT_EQ(theme->toolTip(), QStringLiteral("Tema: Sistema · Cambiar de tema"));

    // In Arabic the button stands in the top left corner and speaks Arabic.
    AppAppearance::shared().setLanguage(AppLang::ar);
    LoginView arabic(session);
    arabic.setLayoutDirection(Qt::RightToLeft);
    arabic.resize(1100, 700);
    arabic.show();
    auto* mirrored = arabic.findChild<QToolButton*>("themeButton");
    EXPECT_LT(mirrored->x(), arabic.width() / 2);
    EXPECT_EQ(mirrored->toolTip(), QStringLiteral("السمة: النظام · السمة التالية"));
    AppAppearance::shared().setLanguage(AppLang::es);
}

TEST(LoginPiecesTest, WaitDotsMoveAndGuidePicturesSwitch)
{
    LoginWaitDots dots;
    dots.show();
    EXPECT_EQ(dots.phase(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dots.phase() == 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dots.phase() == 2; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dots.phase() == 0; }, 2000));

    GuideThumb thumb(GuideArt::api);
    EXPECT_EQ(thumb.size(), QSize(92, 56));
    const QImage api = thumb.grab().toImage();
    thumb.setKind(GuideArt::copy);
    const QImage copy = thumb.grab().toImage();
    EXPECT_NE(api, copy);
    // The same dark card behind every picture.
    EXPECT_EQ(api.pixelColor(46, 2), copy.pixelColor(46, 2));
}

// The columns of `widget`'s picture where it draws something other than
// its fill (the commonest shade of its middle row): [first, last], or
// {-1, -1}.
std::pair<int, int> inkColumns(QWidget* widget)
{
    const QImage picture = widget->grab().toImage();
    QHash<int, int> shades;
    for (int x = 0; x < picture.width(); ++x)
        ++shades[qGray(picture.pixel(x, picture.height() / 2))];
    int ground = 0;
    for (auto it = shades.cbegin(); it != shades.cend(); ++it) {
        if (it.value() > shades.value(ground))
            ground = it.key();
    }
    int first = -1;
    int last = -1;
    // The middle rows only: borders and rounded corners stay out.
    for (int x = 4; x < picture.width() - 4; ++x) {
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y) {
            if (qGray(picture.pixel(x, y)) != ground) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The sign-in form's Latin texts (the server's address, the user name) start
// on the reading side like the rest of the form, and Continuar keeps its
// place at the form's trailing end, mirrored in Arabic.
TEST_F(LoginViewTest, CredentialsFormReadsFromItsReadingSide)
{
    AppAppearance::installOnApplication(); // the language sets the layout direction
    int continueFromTrailingEdge[2] = {0, 0};
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(int(language));
        const bool rtl = language == AppLang::ar;
        AppAppearance::shared().setLanguage(language);
        LoginView view(session);
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.controller()->applyAccessPayload(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()}, {"username", "caja1"}}).toJson()));
        auto* form = view.findChild<QWidget*>("credentialsForm");
        ASSERT_TRUE(form && form->isVisible());
        for (QWidget* w : {static_cast<QWidget*>(view.findChild<QLabel*>("serverLabel")),
                           static_cast<QWidget*>(view.findChild<QLineEdit*>("usernameField"))}) {
            SCOPED_TRACE(w->objectName().toStdString());
            ASSERT_TRUE(w->isVisible());
            const auto [first, last] = inkColumns(w);
            ASSERT_GE(first, 0) << "nothing drawn";
            // Short texts: they sit in the half of their box they start from.
            if (rtl)
                EXPECT_GT(first, w->width() / 2);
            else
                EXPECT_LT(last, w->width() / 2);
        }
        auto* signIn = view.findChild<QPushButton*>("credentialsContinue");
        const QRect button(signIn->mapTo(form, QPoint()), signIn->size());
        continueFromTrailingEdge[rtl] = rtl ? button.left() : form->width() - 1 - button.right();
    }
    EXPECT_EQ(continueFromTrailingEdge[0], continueFromTrailingEdge[1]);
    AppAppearance::shared().setLanguage(AppLang::es);
}

// The ink columns of a widget's middle rows, split where more than `gap`
// blank columns part them: a symbol beside its word is one group.
QList<std::pair<int, int>> inkGroups(QWidget* widget, int gap)
{
    const QImage picture = widget->grab().toImage();
    const QRgb ground = picture.pixel(6, picture.height() / 2);
    QList<std::pair<int, int>> groups;
    int blank = gap + 1;
    for (int x = 6; x < picture.width() - 6; ++x) {
        bool ink = false;
        for (int y = picture.height() / 4; y < picture.height() * 3 / 4 && !ink; ++y)
            ink = qGray(picture.pixel(x, y)) != qGray(ground);
        if (!ink) {
            ++blank;
            continue;
        }
        if (blank > gap || groups.isEmpty())
            groups.append({x, x});
        groups.last().second = x;
        blank = 0;
    }
    return groups;
}

// The part of `w` its parents let show, in `w`'s own coordinates.
QRect unclipped(QWidget* w)
{
    QRect box = w->rect();
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        box &= QRect(w->mapFrom(p, QPoint()), p->size());
    return box;
}

// In both languages the QR button's symbol sits beside its word, the lead
// reads whole, and the keyboard ring around Continuar shows on all sides.
TEST_F(LoginViewTest, SignInFormsShowTheirSymbolsTextsAndFocusWhole)
{
    AppAppearance::installOnApplication();
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(int(language));
        AppAppearance::shared().setLanguage(language);
        LoginView view(session);
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();

        auto* qr = view.findChild<QPushButton*>("pickQRButton");
        ASSERT_TRUE(qr && qr->isVisible());
        const QList<std::pair<int, int>> groups = inkGroups(qr, 16);
        EXPECT_EQ(groups.size(), 1) << "the symbol stands apart from its word";

        auto* lead = view.findChild<QLabel*>("connectLead");
        ASSERT_TRUE(lead && lead->isVisible());
        EXPECT_EQ(unclipped(lead), lead->rect()) << "the lead is cut by its column";
        EXPECT_GE(lead->height(), lead->heightForWidth(lead->width()));

        // The empty access code's caret waits where the placeholder reads
        // from, on the right in Arabic.
        auto* code = view.findChild<LoginTextArea*>("accessCodeArea");
        ASSERT_TRUE(code && code->isVisible());
        code->editor()->setFocus(Qt::OtherFocusReason);
        code->editor()->repaint();
        const int caret = code->editor()->mapTo(code, code->editor()->cursorRect().center()).x();
        const QRect placeholder = code->placeholderLabel()->geometry();
        if (language == AppLang::ar)
            EXPECT_GT(caret, placeholder.center().x()) << "the caret sits left of the placeholder";
        else
            EXPECT_LT(caret, placeholder.center().x()) << "the caret sits right of the placeholder";

        auto* go = view.findChild<QPushButton*>("connectContinue");
        ASSERT_TRUE(go && go->isVisible());
        view.activateWindow();
        QApplication::setActiveWindow(&view);
        go->setEnabled(true);
        go->setFocus(Qt::TabFocusReason);
        ORBEL_TRY_VERIFY(FocusRing::visibleRing() && FocusRing::visibleRing()->target() == go);
        FocusRing* ring = FocusRing::visibleRing();
        EXPECT_EQ(unclipped(ring), ring->rect()) << "the ring is cut by the form";
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

// "Conexión privada y segura" reads on one line in every language, in the
// smallest common window and a large one.
TEST_F(LoginViewTest, TheSecureNoteSitsOnOneLine)
{
    AppAppearance::installOnApplication();
    for (const AppLang language : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(language);
        for (const QSize size : {QSize(1100, 700), QSize(1440, 900)}) {
            SCOPED_TRACE(std::to_string(int(language)) + " " + std::to_string(size.width()));
            LoginView view(session);
            view.resize(size);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            auto* note = view.findChild<QLabel*>(QStringLiteral("secureNote"));
            ASSERT_TRUE(note && note->isVisible());
            const QFontMetrics metrics(note->font());
            EXPECT_LE(metrics.horizontalAdvance(note->text()), note->contentsRect().width()) << note->text().toStdString();
            EXPECT_LT(note->height(), 2 * metrics.lineSpacing());
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}


// The access code takes typing as soon as the screen shows, without a click,
// in Spanish and Arabic, and again when the window comes back to the front.
TEST_F(LoginViewTest, TheAccessCodeTakesTypingWithoutAClick)
{
    AppAppearance::installOnApplication(); // the language sets the layout direction
    const auto restore = qScopeGuard([] { AppAppearance::shared().setLanguage(AppLang::es); });
    for (const AppLang lang : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        LoginView view(session);
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::setActiveWindow(&view);
        auto* edit = view.findChild<QPlainTextEdit*>();
        ASSERT_TRUE(edit);
        ORBEL_TRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        EXPECT_EQ(edit->toPlainText(), QStringLiteral("abc"));
        // Another window in front, then this one again.
        QWidget other;
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        QApplication::setActiveWindow(&other);
        other.setFocus();
        QApplication::setActiveWindow(&view);
        ORBEL_TRY_VERIFY(edit->hasFocus());
    }
}

// Return on the access code goes on to the pairing screen; the focus does not
// fall on Cancelar there, so a second Return leaves the pairing running.
TEST_F(LoginViewTest, ReturnOnThePairingScreenDoesNotCancel)
{
    server.on("POST", "mobile/pairing/start",
              FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", "p-1"}}));
    LoginView view(session);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::setActiveWindow(&view);
    LoginController* c = view.controller();
    c->setPollIntervalMs(50);
    auto* edit = view.findChild<QPlainTextEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromUtf8(QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()},
                                                                          {"username", "caja1"},
                                                                          {"api_password", "clave-1"},
                                                                          {"confirm_code", "12a34b56"}})
                                                  .toJson(QJsonDocument::Compact)));
    ORBEL_TRY_VERIFY(view.findChild<QPushButton*>("connectContinue")->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    ORBEL_TRY_VERIFY(c->step() == Step::pairing);
    ORBEL_TRY_VERIFY(server.requestCount("POST", "mobile/pairing/start") == 1);
    auto* cancel = view.findChild<QPushButton*>("pairingCancel");
    QApplication::processEvents();
    EXPECT_FALSE(cancel->hasFocus());
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(focused, Qt::Key_Enter);
    QApplication::processEvents();
    EXPECT_EQ(c->step(), Step::pairing);
    EXPECT_EQ(server.requestCount("POST", "mobile/pairing/cancel"), 0);
    // Cancelar is still there for a deliberate click.
    QTest::mouseClick(cancel, Qt::LeftButton);
    ORBEL_TRY_VERIFY(c->step() == Step::connect);
}

// A pairing code whose start request the server answers a byte a second
// never holds the screen: Cancelar ends the wait at once, and left alone the
// request ends at its total deadline with its reason, though bytes keep coming.
TEST_F(LoginViewTest, APairingStartThatTricklesEndsByCancelarOrByItsDeadline)
{
    server.on("POST", "mobile/pairing/start",
              FakeBackend::Reply::trickled(R"({"success": true, "pairing_id": "p-1", "status": "pending"})"));
    const QString code =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()},
                                                    {"username", "caja1"},
                                                    {"api_password", "clave-1"},
                                                    {"confirm_code", "12a34b56"}})
                              .toJson());
    LoginView view(session);
    view.resize(980, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LoginController* c = view.controller();
    auto* forms = view.findChild<QStackedWidget*>("loginForms");
    auto* message = view.findChild<QLabel*>("connectMessage");
    ASSERT_TRUE(forms && message);

    c->applyAccessPayload(code);
    ASSERT_EQ(forms->currentWidget()->objectName(), QStringLiteral("pairingForm"));
    EXPECT_EQ(view.findChild<QLabel*>("pairingInfoLabel")->text(), QStringLiteral("Registrando en el sistema…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("POST", "mobile/pairing/start") == 1; }, 5000));
    QTest::qWait(1200); // a byte or two has come
    auto* cancel = view.findChild<QPushButton*>("pairingCancel");
    ASSERT_TRUE(cancel->isEnabled()) << "Cancelar is dead while the start request runs";
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms->currentWidget()->objectName() == QStringLiteral("connectForm"); }, 1000));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("Registro cancelado. Pegue el código de nuevo para volver a intentarlo."));
    // The cancelled request, ended on the next pass, leaves the screen alone.
    QTest::qWait(300);
    EXPECT_EQ(forms->currentWidget()->objectName(), QStringLiteral("connectForm"));

    // The screen is usable again: the code goes through anew, and this
    // time the trickle runs into the total deadline.
    NetworkAccess::setTotalDeadlineOverride(1500);
    const auto restore = qScopeGuard([] { NetworkAccess::setTotalDeadlineOverride(std::nullopt); });
    QElapsedTimer clock;
    clock.start();
    c->applyAccessPayload(code);
    ASSERT_EQ(forms->currentWidget()->objectName(), QStringLiteral("pairingForm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms->currentWidget()->objectName() == QStringLiteral("connectForm"); }, 6000))
        << "still waiting after " << clock.elapsed() << " ms";
    EXPECT_EQ(message->text(),
              QStringLiteral("El servidor tardó demasiado en enviar su respuesta y se dejó de esperar. Intente de nuevo."));
    EXPECT_EQ(server.requestCount("POST", "mobile/pairing/start"), 2);
}

// A sign-in reply past what any JSON reply may hold ends the sign-in with
// its reason: whether its length is stated or it just never stops coming.
TEST_F(LoginViewTest, ASignInReplyPastItsSizeEndsTheSignInWithItsReason)
{
    struct Case
    {
        const char* name;
        FakeBackend::Reply reply;
    };
    FakeBackend::Reply endless = FakeBackend::Reply::withFault(FakeBackend::Fault::endless);
    endless.body = R"({"success": true, "access_token": ")";
    const Case cases[] = {
        {"100 MB stated", FakeBackend::Reply::raw(QByteArray(100 * 1024 * 1024, ' ') + "{}", 200, "application/json")},
        {"no end, no length", endless},
    };
    LoginView view(session);
    view.resize(980, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LoginController* c = view.controller();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.on("POST", "mobile/login", test.reply);
        c->applyAccessPayload(QString::fromUtf8(QJsonDocument(QJsonObject{{"server", server.baseUrl().toString()},
                                                                          {"username", "caja1"},
                                                                          {"api_password", "clave-1"}})
                                                    .toJson()));
        auto* error = view.findChild<QLabel*>("sessionErrorLabel");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isLoading() && error->isVisible(); }, 20000));
        EXPECT_EQ(error->text(), QStringLiteral("El servidor envió una respuesta demasiado grande para lo pedido; se descartó."));
        EXPECT_FALSE(session.isSignedIn());
        EXPECT_TRUE(view.findChild<QPushButton*>("credentialsContinue")->isEnabled());
    }
}

} // namespace
