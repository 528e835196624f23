// Child process of the crash tests. It writes outbox rows forever and prints
// each row's uuid once its insert has returned; the test kills it at random
// points and checks what a restart finds.
//   store_crash_child outbox <tag>   rows into the database opened at start
//   store_crash_child seal <tag>     rows into two accounts in turn, so the
//                                    vault seals and reveals all the time
#include "store/AppDatabase.h"

#include <QCoreApplication>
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
    for (qint64 i = 0;; ++i) {
        QByteArray prefix;
        if (mode == "seal") {
            const char* user = users[(i / 5) % 2];
            if (i % 5 == 0)
                db.activateScope(server, QString::fromLatin1(user), std::nullopt);
            prefix = QByteArray(user) + ' ';
        } else if (mode != "outbox") {
            return 2;
        }
        const QString uuid = QStringLiteral("%1-%2").arg(tag).arg(i);
        db.enqueueOutbox(uuid, QStringLiteral("sell"), payload);
        std::printf("%s%s\n", prefix.constData(), uuid.toUtf8().constData());
        std::fflush(stdout);
    }
}
