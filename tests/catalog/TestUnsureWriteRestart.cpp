// A create the server stored but answered with a 503 is remembered when the
// program is quit and started again: the next save on a fresh screen looks
// for the record first (or is held once), and the server never stores it
// twice. What outlives the program names no record or contact in the clear.
#include "ProductsFixture.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/POSConnection.h"
#include "backend/WriteOutcome.h"
#include "catalog/CatalogSimpleListController.h"
#include "contacts/ContactsController.h"
#include "support/AwaitTask.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <functional>
#include <memory>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace cattest {
namespace unsurerestart {

// One create on its screen: `open` builds the screen afresh (as a new start
// of the program shows it) and gives back the press of its save button,
// which returns what the screen then says.
struct Create
{
    const char* name;
    QString path;
    // Text of the record that must not reach the settings file (no hex
    // digits' run: a hash never holds it by chance).
    QString identity;
    std::function<std::function<QString()>(AuthSession&)> open;
    // What the second save says after the restart.
    QString secondText;
};

class UnsureWriteRestart : public ProductsFixture
{
protected:
    // The route stores every create and answers it with a 503; its list
    // shows what it stored.
    void serve(const QString& path)
    {
        server.on("GET", path, [this](const FakeBackend::Request& request) {
            return FakeBackend::pagedReply(stored, request, 200);
        });
        server.on("POST", path, [this](const FakeBackend::Request& request) {
            QJsonObject record = request.json();
            record.insert("id", 900 + stored.size());
            stored.append(record);
            return FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
        });
    }

    // The program ends and starts again: the settings are read from the
    // file it left (copied to a folder this run never read, so that nothing
    // kept in memory answers), and the REST client drops what it held.
    static void restart()
    {
        QSettings().sync();
        const QString config = orbel::test::homePath() + QStringLiteral("/config");
        const QString file = QSettings().fileName();
        ASSERT_TRUE(file.startsWith(config)) << file.toStdString();
        const QString next = orbel::test::homePath() + QStringLiteral("/config-next-start");
        const QString copy = next + file.mid(config.size());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, next);
        APIClient::shared().readUnsureWrites();
    }

    // A fresh screen's save, and what it then says.
    std::string saveOn(const Create& create) { return create.open(*session)().toStdString(); }

    QList<QJsonObject> stored;
};

QString brandNote(const std::shared_ptr<CatalogSimpleListController>& list)
{
    return list->note().value_or(QStringLiteral("(nada)"));
}

QList<Create> creates()
{
    return {
        // Found by its name: the second save finds it on the server.
        {"a brand, looked for by its name", CatalogSimpleListController::path(CatalogKind::brands),
         QStringLiteral("marca"),
         [](AuthSession& session) -> std::function<QString()> {
             auto list = std::make_shared<CatalogSimpleListController>(session, CatalogKind::brands);
             awaitTask(list->load());
             list->startNew();
             list->name = QStringLiteral("Marca Ñandú");
             return [list] {
                 awaitTask(list->save());
                 return brandNote(list);
             };
         },
         QStringLiteral("Creado en el sistema.")},
        // Cannot be looked for: the second save is held once.
        {"a contact, held once", QStringLiteral("contactapi"), QStringLiteral("6000-4321"),
         [](AuthSession& session) -> std::function<QString()> {
             auto contacts = std::make_shared<ContactsController>(session);
             contacts->startNew(QStringLiteral("customer"));
             ContactDraft draft = contacts->draft();
             draft.firstName = QStringLiteral("Ana");
             draft.mobile = QStringLiteral("6000-4321");
             contacts->setDraft(draft);
             return [contacts] {
                 awaitTask(contacts->saveDraft());
                 return contacts->alert().value_or(QStringLiteral("(nada)"));
             };
         },
         WriteOutcome::heldText()},
    };
}

} // namespace unsurerestart

using unsurerestart::UnsureWriteRestart;

TEST_F(UnsureWriteRestart, ACreateThatMayHaveArrivedIsLookedForOrHeldAfterTheProgramStartsAgain)
{
    using namespace unsurerestart;
    for (const Create& create : creates()) {
        SCOPED_TRACE(create.name);
        APIClient::shared().forgetUnsureWrites();
        stored.clear();
        serve(create.path);

        EXPECT_EQ(saveOn(create), WriteOutcome::mayHaveArrivedText().toStdString());
        ASSERT_EQ(stored.size(), 1);

        restart();
        QFile settings(QSettings().fileName());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        const QByteArray kept = settings.readAll();
        EXPECT_FALSE(kept.toLower().contains(create.identity.toUtf8())) << kept.toStdString();

        EXPECT_EQ(saveOn(create), create.secondText.toStdString());
        EXPECT_EQ(stored.size(), 1) << "stored twice after the restart";

        // Found, or asked once: at the next start a save is sent as any
        // other (the user's answer).
        restart();
        EXPECT_EQ(saveOn(create), WriteOutcome::mayHaveArrivedText().toStdString());
        EXPECT_EQ(stored.size(), 2);
    }
}

// A write left unsure six days ago is still looked for after a start; one
// left eight days ago is forgotten and sent as a new one.
TEST_F(UnsureWriteRestart, AWriteLeftUnsureIsForgottenAfterAWeek)
{
    using namespace unsurerestart;
    const Create brand = creates().value(0);
    for (const int days : {6, 8}) {
        SCOPED_TRACE(days);
        APIClient::shared().forgetUnsureWrites();
        stored.clear();
        serve(brand.path);
        EXPECT_EQ(saveOn(brand), WriteOutcome::mayHaveArrivedText().toStdString());
        {
            QSettings settings;
            settings.beginGroup(QStringLiteral("unsure_writes"));
            const QStringList entries = settings.childGroups();
            ASSERT_EQ(entries.size(), 1);
            for (const QString& entry : entries)
                settings.setValue(entry + QStringLiteral("/since"),
                                  QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODate));
        }
        restart();
        const bool kept = days == 6;
        EXPECT_EQ(saveOn(brand), (kept ? brand.secondText : WriteOutcome::mayHaveArrivedText()).toStdString());
        EXPECT_EQ(stored.size(), kept ? 1 : 2);
    }
}

// What one server left unsure holds no write to another server the
// program is paired with later.
TEST_F(UnsureWriteRestart, AnotherServerDoesNotInheritWhatThisOneLeftUnsure)
{
    using namespace unsurerestart;
    const Create brand = creates().value(0);
    serve(brand.path);
    EXPECT_EQ(saveOn(brand), WriteOutcome::mayHaveArrivedText().toStdString());

    FakeBackend other;
    QList<QJsonObject> otherStored;
    other.on("GET", brand.path, [&](const FakeBackend::Request& request) {
        return FakeBackend::pagedReply(otherStored, request, 200);
    });
    other.on("POST", brand.path, [&](const FakeBackend::Request& request) {
        QJsonObject record = request.json();
        record.insert("id", 1);
        otherStored.append(record);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", record}});
    });
    POSConnection::save(other.baseUrl(), POSConnection::loadStored().value_or(POSConnection{}).username);
    restart();
    EXPECT_EQ(saveOn(brand), std::string("Creado en el sistema."));
    EXPECT_EQ(otherStored.size(), 1);
    EXPECT_EQ(stored.size(), 1);
}

} // namespace cattest
