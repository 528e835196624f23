#include "ReplyReading.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace ReplyReading {

QThreadPool& pool()
{
    static QThreadPool* const replies = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("orbel-replies"));
        // Enough for the replies a busy window waits on at once (a sale, a
        // screen's list, the sync's pages); idle threads go after a minute.
        made->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        made->setExpiryTimeout(60000);
        // A reply still being read as the program ends finishes first: it
        // may touch statics that are being destroyed.
        qAddPostRoutine([] { ReplyReading::pool().waitForDone(); });
        return made;
    }();
    return *replies;
}

std::optional<QJsonObject> objectOf(const QByteArray& body, qsizetype most)
{
    NetworkAccess::noteBodyWork(body.size());
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return TextLimit::cutTexts(document.object(), most);
}

QCoro::Task<std::optional<QJsonObject>> objectBeside(NetworkAccess::HttpReply reply, qsizetype most)
{
    QFuture<std::optional<QJsonObject>> reading = run([reply = std::move(reply), most] {
        return objectOf(reply.bodyBytes(), most);
    });
    co_return co_await reading;
}

} // namespace ReplyReading
