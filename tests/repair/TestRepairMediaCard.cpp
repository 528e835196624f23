// The job sheet page's signature block and photo strip: the signed state,
// the two deletions on the server, and photo addresses that may never open a
// file of this computer.
#include "JobCardsFixture.h"
#include "backend/APIClient.h"
#include "backend/WriteOutcome.h"

#include "repair/RepairMediaCard.h"
#include "repair/RepairMediaController.h"
#include "repair/RepairSignatureBlock.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "ui/RemoteImage.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace repairtest {

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// Covers the signature and the photos at three levels: the controller's rules as tables, its
// deletions against the fake server, and the widgets, whose parts are looked up by object name. A
// deletion answers through signals: jobChanged carries the record that the page should take over,
// errorOccurred the text to show. The spies are therefore attached before the call, and a test
// often checks that the other signal stayed silent. Replies are registered per address, so a later
// registration changes what a repeated deletion gets.
class MediaCardTest : public JobCardsFixture
{
protected:
    // Four entries, whose positions return in the lists and in the object names: one complete with
    // an id, one without an id whose address is a local file, one with a number as its path and no
    // name, and one that is not an object.
    QJsonObject photos() const
    {
        QJsonObject raw = job(7);
        raw.insert("media", QJsonArray{QJsonObject{{"id", 11}, {"display_name", "Frente"}, {"display_url", "/uploads/a.jpg"}},
                                       QJsonObject{{"file_name", "Trasera"}, {"url", "file:///etc/passwd"}},
                                       QJsonObject{{"display_path", 42}},
                                       "no es un objeto"});
        return raw;
    }
};

TEST(RepairMediaRules, SignedStateAndCaption)
{
    struct Case
    {
        const char* label;
        QJsonObject raw;
        bool signedAlready;
        QString caption;
    };
    const Case cases[] = {
        {"signature without date", {{"customer_signature", "data:image/png;base64,xx"}, {"customer_signed_at", ""}}, true, "Firmada"},
        {"only the date", {{"customer_signed_at", "2026-12-01 10:00"}}, true, "Firmada · 1 dic 2026, 10:00"},
        {"waiting in the outbox", {{"customer_signature", "pending-local-signature"}, {"customer_signed_at", "Pendiente de sincronización"}}, true,
         "Firmada · Pendiente de sincronización"},
        {"nothing", {{"customer_signature", ""}}, false, "Sin firma"},
    };
    // Either field is enough to count as signed. A date that can be read is shown in its short
    // form, and a text that is no date, such as the note about the waiting synchronisation, is
    // shown as it stands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RepairMediaController::hasSignature(c.raw), c.signedAlready);
        EXPECT_EQ(RepairMediaController::signatureCaption(c.raw), c.caption);
    }
}

TEST(RepairMediaRules, OnlyWebAddressesAreEverLoaded)
{
    const QUrl base(QStringLiteral("https://tienda.example.com"));
    struct Case
    {
        const char* reference;
        // No value means that nothing may be loaded for this reference.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"https://cdn.example.com/a.jpg", QStringLiteral("https://cdn.example.com/a.jpg")},
        {"http://127.0.0.1:8080/a.jpg", QStringLiteral("http://127.0.0.1:8080/a.jpg")},
        {"//cdn.example.com/a.jpg", QStringLiteral("https://cdn.example.com/a.jpg")},
        // A path is the server's, never this computer's.
        {"/uploads/repair/a.jpg", QStringLiteral("https://tienda.example.com/uploads/repair/a.jpg")},
        {"/etc/ssh/ssh_host_key.png", QStringLiteral("https://tienda.example.com/etc/ssh/ssh_host_key.png")},
        {"uploads/a.jpg", QStringLiteral("https://tienda.example.com/uploads/a.jpg")},
        {"file:///etc/passwd", std::nullopt},
        {"FILE:/home/cajero/foto.jpg", std::nullopt},
        {"C:\\fotos\\a.jpg", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"ftp://example.com/a.jpg", std::nullopt},
        {"  ", std::nullopt},
    };
    // An address beginning with two slashes takes the scheme of the base, and a path without a
    // leading slash is still placed under the host's root. The check of the scheme ignores letter
    // case, as the FILE case shows. A Windows path is refused, not joined to the base as if it
    // were relative.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(RepairMediaController::safeImageAddress(QString::fromUtf8(c.reference), base), c.expected);
    }
    // Without a paired server a path has nowhere to load from.
    EXPECT_EQ(RepairMediaController::safeImageAddress(QStringLiteral("/uploads/a.jpg"), QUrl()), std::nullopt);
    // A photo without any address is treated like one whose address is refused.
    EXPECT_EQ(RepairMediaController::safeImageAddress(std::nullopt, base), std::nullopt);
}

TEST_F(MediaCardTest, LightboxListsAndTilesUseSafeAddressesAndLabels)
{
    const QJsonObject raw = photos();
    const QString onServer = server.baseUrl().toString() + QStringLiteral("/uploads/a.jpg");
    // The refused address leaves an empty text in its place instead of shortening the list, so
    // position 1 is still "Trasera" in the titles and in the tiles. The entry that is not an
    // object has no place in either list.
    EXPECT_EQ(RepairMediaController::mediaSources(raw), (QStringList{onServer, QString(), server.baseUrl().toString() + QStringLiteral("/42")}));
    EXPECT_EQ(RepairMediaController::mediaTitles(raw), (QStringList{"Frente", "Trasera", "Foto"}));

    RepairMediaCard card(*session);
    card.setJob(jobOf(raw));
    EXPECT_TRUE(card.shouldShow());
    card.show();
    auto* first = card.findChild<RemoteImage*>(QStringLiteral("mediaImage_0"));
    auto* second = card.findChild<RemoteImage*>(QStringLiteral("mediaImage_1"));
    // Both images must exist before they are read through their pointers.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->urlString(), std::optional<QString>(onServer));
    EXPECT_EQ(second->urlString(), std::nullopt); // the placeholder, not the local file
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("mediaLabel_2"))->text(), QStringLiteral("Foto"));
    EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("mediaDelete_0")));
    // Deleting goes through an address that contains the photo's id, so the photo without one gets
    // no delete button.
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("mediaDelete_1")));
    EXPECT_FALSE(card.findChild<QWidget*>(QStringLiteral("mediaTile_3"))); // not a photo

    QSignalSpy preview(&card, &RepairMediaCard::previewRequested);
    // The photo without a loadable address can still be pressed, and its position is the one the
    // lightbox lists use.
    QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("mediaPicture_1")), Qt::LeftButton);
    ASSERT_EQ(preview.size(), 1);
    EXPECT_EQ(preview.first().first().toInt(), 1);

    // The plain record has no photos, so the card should not be shown after this change.
    card.setJob(jobOf(job(7)));
    EXPECT_FALSE(card.shouldShow());
}

TEST_F(MediaCardTest, DeletingTheSignatureClearsItInTheRecordHandedOn)
{
    QJsonObject raw = job(7);
    // Both signature fields are filled, so clearing only one of them would be noticed.
    raw.insert("customer_signature", "/uploads/firma.png");
    raw.insert("customer_signed_at", "2026-12-01 10:00");
    struct Case
    {
        const char* label;
        FakeBackend::Reply reply;
        QString customer; // of the record handed on
    };
    const Case cases[] = {
        {"reply without data: the page's record", FakeBackend::Reply::json(QJsonObject{{"success", true}}), "Cliente 7"},
        {"reply with the job sheet", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 7}, {"customer_name", "Del servidor"},
                                                                                              {"customer_signature", "x"}}}}),
         "Del servidor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.on("DELETE", "job-sheet/7/signature", c.reply);
        RepairMediaController controller(*session);
        controller.setJob(jobOf(raw));
        QSignalSpy changed(&controller, &RepairMediaController::jobChanged);
        awaitTask(controller.deleteSignature());
        ASSERT_EQ(changed.size(), 1);
        // The customer's name tells which record was handed on: the page's own when the reply
        // brings no data, the server's when it does.
        const QJsonObject record = changed.first().first().toJsonObject();
        EXPECT_EQ(record.value("customer_name").toString(), c.customer);
        // The second reply still contains a signature, yet it must be empty here too. The
        // comparison asks for a field that is present and empty; a removed key would read as
        // undefined and not be equal.
        EXPECT_EQ(record.value("customer_signature"), QJsonValue(QString()));
        EXPECT_EQ(record.value("customer_signed_at"), QJsonValue(QString()));
        EXPECT_EQ(RepairMediaController::signatureCaption(record), QStringLiteral("Sin firma"));
    }
}

TEST_F(MediaCardTest, ADeletionTheServerDidNotMakeKeepsTheSignatureAndThePhoto)
{
    QJsonObject raw = photos();
    raw.insert("customer_signature", "/uploads/firma.png");
    struct Case
    {
        const char* label;
        FakeBackend::Reply reply;
        QString shown;
    };
    // The first reply has a good status but says that it failed, and its own message is shown.
    // After the 503 nobody can tell whether the deletion was made, so the text says that it may
    // have arrived.
    const Case cases[] = {
        {"refused inside a 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Firma protegida"}}),
         QStringLiteral("Firma protegida")},
        {"a 503 after the request left", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503),
         WriteOutcome::mayHaveArrivedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same reply is set for the signature and for the photo, because both deletions have
        // to judge it alike.
        server.on("DELETE", "job-sheet/7/signature", c.reply);
        server.on("DELETE", "job-sheet/7/media/11", c.reply);
        RepairMediaController controller(*session);
        controller.setJob(jobOf(raw));
        QSignalSpy changed(&controller, &RepairMediaController::jobChanged);
        QSignalSpy errors(&controller, &RepairMediaController::errorOccurred);
        awaitTask(controller.deleteSignature());
        awaitTask(controller.deleteMedia(11));
        // No record is handed on, so the page keeps showing the signature and the photo.
        EXPECT_TRUE(changed.isEmpty());
        ASSERT_EQ(errors.size(), 2);
        EXPECT_EQ(errors.at(0).first().toString(), c.shown);
        EXPECT_EQ(errors.at(1).first().toString(), c.shown);
    }
}

// A photo deleted with its reply lost may be gone from the server: pressed
// again and answered "not found", it leaves the page instead of an error.
TEST_F(MediaCardTest, APhotoDeletedWithALostReplyLeavesThePageWhenTheRepeatFindsItGone)
{
    // The client is shared by the tests of one process, and the 503 case also leaves a deletion of
    // photo 11 in doubt. Forgetting such writes makes the outcome below depend on this test's own
    // lost reply.
    APIClient::shared().forgetUnsureWrites();
    server.on("DELETE", "job-sheet/7/media/11", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    RepairMediaController controller(*session);
    controller.setJob(jobOf(photos()));
    QSignalSpy changed(&controller, &RepairMediaController::jobChanged);
    QSignalSpy errors(&controller, &RepairMediaController::errorOccurred);
    awaitTask(controller.deleteMedia(11));
    EXPECT_TRUE(changed.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    // A connection lost after sending is reported with the same text as the 503: the result is
    // unknown, not refused.
    EXPECT_EQ(errors.first().first().toString(), WriteOutcome::mayHaveArrivedText());

    // The new reply replaces the dropped connection for the same address. A 404 is good news here
    // only because the earlier deletion was in doubt.
    server.on("DELETE", "job-sheet/7/media/11", FakeBackend::Reply::json(QJsonObject{{"message", "No query results"}}, 404));
    awaitTask(controller.deleteMedia(11));
    // Still the single error of the first attempt: the repeat adds none.
    EXPECT_EQ(errors.size(), 1);
    ASSERT_EQ(changed.size(), 1);
    const QJsonObject record = changed.first().first().toJsonObject();
    // Only photo 11 is taken out of the page's record; the others keep their order.
    EXPECT_EQ(RepairMediaController::mediaTitles(record), (QStringList{"Trasera", "Foto"}));
}

TEST_F(MediaCardTest, DeletingAPhotoHandsOnTheServersJobSheet)
{
    server.on("DELETE", "job-sheet/7/media/11", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 7}, {"media", QJsonArray{}}}}}));
    server.on("DELETE", "job-sheet/7/media/12", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    RepairMediaController controller(*session);
    controller.setJob(jobOf(photos()));
    QSignalSpy changed(&controller, &RepairMediaController::jobChanged);
    awaitTask(controller.deleteMedia(11));
    // The record has no photo 12; the request is sent all the same and its reply handed on.
    awaitTask(controller.deleteMedia(12));
    ASSERT_EQ(changed.size(), 2);
    // The server's job sheet is passed on exactly as received, not merged with the page's record:
    // the other fields of job 7 are absent.
    EXPECT_EQ(changed.at(0).first().toJsonObject(), (QJsonObject{{"id", 7}, {"media", QJsonArray{}}}));
    // Without "data" the whole reply goes on (the list ignores it: no id).
    EXPECT_EQ(changed.at(1).first().toJsonObject(), (QJsonObject{{"success", true}}));
    EXPECT_EQ(server.lastRequest()->bearerToken(), std::optional<QString>(token));
}

TEST_F(MediaCardTest, DeletionsNeedTheConnectionAndShowServerErrors)
{
    // Registered before going offline, so that an unwanted request would find an answer and show
    // up in the list checked below.
    server.on("DELETE", "job-sheet/7/signature", FakeBackend::Reply::json(QJsonObject{{"message", "No se puede borrar."}}, 422));
    QJsonObject raw = photos();
    raw.insert("customer_signature", "x");
    RepairMediaController controller(*session);
    controller.setJob(jobOf(raw));
    QSignalSpy changed(&controller, &RepairMediaController::jobChanged);
    QSignalSpy errors(&controller, &RepairMediaController::errorOccurred);

    // The connection is checked before anything is sent, and each deletion has its own sentence
    // for it.
    setOnline(false);
    awaitTask(controller.deleteSignature());
    awaitTask(controller.deleteMedia(11));
    setOnline(true);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).first().toString(), QStringLiteral("Se necesita conexión para borrar la firma."));
    EXPECT_EQ(errors.at(1).first().toString(), QStringLiteral("Se necesita conexión para borrar la foto."));
    // The refusal is made on this computer: neither deletion may have reached the server.
    EXPECT_TRUE(server.requests().isEmpty());

    awaitTask(controller.deleteSignature());
    ASSERT_EQ(errors.size(), 3);
    // Back online, the message of the 422 is shown in the server's words.
    EXPECT_EQ(errors.at(2).first().toString(), QStringLiteral("No se puede borrar."));
    EXPECT_TRUE(changed.isEmpty());

    // A signed-out session is refused in the same way as a lost connection, with the same text. It
    // needs a new controller, as the other one was built on the earlier session.
    makeSession(false);
    RepairMediaController signedOut(*session);
    signedOut.setJob(jobOf(raw));
    QSignalSpy refused(&signedOut, &RepairMediaController::errorOccurred);
    awaitTask(signedOut.deleteMedia(11));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().first().toString(), QStringLiteral("Se necesita conexión para borrar la foto."));
}

TEST_F(MediaCardTest, SignatureBlockOffersSignOrReplaceAndDelete)
{
    RepairSignatureBlock block(*session);
    QSignalSpy sign(&block, &RepairSignatureBlock::signRequested);
    block.setJob(jobOf(job(7)));
    block.show();
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("signatureCaption"))->text(), QStringLiteral("Sin firma"));
    // With nothing signed there is nothing to delete, so the block offers signing alone.
    EXPECT_FALSE(block.findChild<QPushButton*>(QStringLiteral("signatureDelete")));
    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("signatureSign")), Qt::LeftButton);
    EXPECT_EQ(sign.size(), 1);

    QJsonObject raw = job(7);
    raw.insert("customer_signature", "x");
    raw.insert("customer_signed_at", "2026-12-01 10:00");
    block.setJob(jobOf(raw));
    // The new buttons are waited for, so the block may finish the exchange of its contents once
    // the event loop runs.
    ORBEL_TRY_VERIFY(block.findChild<QPushButton*>(QStringLiteral("signatureReplace")) != nullptr);
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("signatureCaption"))->text(), QStringLiteral("Firmada · 1 dic 2026, 10:00"));
    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("signatureReplace")), Qt::LeftButton);
    // Replacing sends the same signal as signing for the first time, which brings the count to
    // two.
    EXPECT_EQ(sign.size(), 2);

    // The block deletes the signature itself when the button is pressed, so the reply must be in
    // place before the click.
    server.on("DELETE", "job-sheet/7/signature", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    QSignalSpy changed(&block, &RepairSignatureBlock::jobChanged);
    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("signatureDelete")), Qt::LeftButton);
    // The click only starts the deletion. The changed record comes once the reply has arrived
    // through the event loop, hence the wait of up to 20 seconds.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 20000);
    EXPECT_EQ(changed.first().first().toJsonObject().value("customer_signature"), QJsonValue(QString()));
}

} // namespace

} // namespace repairtest
