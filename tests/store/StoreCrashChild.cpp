// Child process of the crash tests. It writes outbox rows forever and prints
// each row's uuid once its insert has returned; the test kills it at random
// points and checks what a restart finds.
//   store_crash_child outbox <tag>   rows into the database opened at start
//   store_crash_child seal <tag>     rows into two accounts in turn, so the
//                                    vault seals and reveals all the time
//   store_crash_child switch <tag>   unsent counter sales into two accounts,
//                                    switching between them after every sale
//   store_crash_child check -        a restart: opens both accounts and
//                                    prints "<user> integrity <result>" and
//                                    "<user> sale <uuid>" for every stored sale
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    const QString tag = QString::fromLocal8Bit(argv[2]);
    // A payload of some size, so that sealing takes a while and kills land in it.
    const QString payload = QStringLiteral("{\"sells\":[{\"note\":\"%1\"}]}").arg(QString(4000, QLatin1Char('n')));

    AppDatabase& db = AppDatabase::shared();
    const QUrl server(QStringLiteral("https://shop.example"));
    const char* users[] = {"ana", "luis"};
    if (mode == "check") {
        for (const char* user : users) {
            db.activateScope(server, QString::fromLatin1(user), std::nullopt);
            const std::shared_ptr<SQLiteStore> store = db.store();
            if (!store) {
                std::printf("%s integrity unopened: %s\n", user, db.scopeError().toUtf8().constData());
                continue;
            }
            QStringList integrity;
            store->query(QStringLiteral("PRAGMA integrity_check"), {},
                         [&](const SQLiteRow& row) { integrity << row.text(0); });
            std::printf("%s integrity %s\n", user, integrity.join(QLatin1Char(';')).toUtf8().constData());
            store->query(QStringLiteral("SELECT t.uuid FROM ob_ticket t JOIN ob_spool s ON s.uuid=t.uuid"), {},
                         [&](const SQLiteRow& row) {
                             std::printf("%s sale %s\n", user, row.text(0).toUtf8().constData());
                         });
        }
        std::fflush(stdout);
        db.sealVault();
        return 0;
    }
    for (qint64 i = 0;; ++i) {
        QByteArray prefix;
        if (mode == "seal") {
            const char* user = users[(i / 5) % 2];
            if (i % 5 == 0)
                db.activateScope(server, QString::fromLatin1(user), std::nullopt);
            prefix = QByteArray(user) + ' ';
        } else if (mode == "switch") {
            const char* user = users[i % 2];
            db.activateScope(server, QString::fromLatin1(user), std::nullopt);
            const QString uuid = QStringLiteral("%1-%2").arg(tag).arg(i);
            // An acknowledged sale: insertSale returned true.
            if (!db.insertSale(uuid, QStringLiteral("APP%1").arg(i), 1, std::nullopt, 10, payload, {}))
                return 3;
            std::printf("%s %s\n", user, uuid.toUtf8().constData());
            std::fflush(stdout);
            continue;
        } else if (mode != "outbox") {
            return 2;
        }
        const QString uuid = QStringLiteral("%1-%2").arg(tag).arg(i);
        db.enqueueOutbox(uuid, QStringLiteral("sell"), payload);
        std::printf("%s%s\n", prefix.constData(), uuid.toUtf8().constData());
        std::fflush(stdout);
    }
}
