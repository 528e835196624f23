/*
 * Parses reply bodies into JSON objects and shortens their long texts. objectOf() and
 * sessionDataOf() do the work on the calling thread; the two coroutines pass them to run() and
 * await the future, so the caller gets the result without parsing the body itself. An unreadable
 * body gives an empty optional, not an exception.
 */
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
    // Decoding to QString replaces each invalid sequence with U+FFFD, so one bad byte in a name
    // costs a character and not the whole reply. The second parse overwrites `error`, which the
    // next test relies on.
    if (error.error == QJsonParseError::IllegalUTF8String)
        document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return TextLimit::cutTexts(document.object(), most);
}

QCoro::Task<std::optional<QJsonObject>> objectBeside(NetworkAccess::HttpReply reply, qsizetype most)
{
    // The task owns the reply, so its bytes outlive this coroutine's frame if need be, and a body
    // kept in place is copied inside the task.
    QFuture<std::optional<QJsonObject>> reading = run([reply = std::move(reply), most] {
        return objectOf(reply.bodyBytes(), most);
    });
    co_return co_await reading;
}

std::optional<QJsonObject> sessionDataOf(const QByteArray& body)
{
    NetworkAccess::noteBodyWork(body.size());
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A failed parse gives a null document, which this test refuses as well.
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    QJsonObject out = data.toObject();
    for (auto it = out.begin(); it != out.end(); ++it) {
        // Values under such keys, "pos_settings" for one, stay whole at any length. The other
        // texts, objects and arrays are cut in place, which adds and removes no key and so keeps
        // the iterator valid.
        if (it.key().endsWith(QLatin1String("_settings")))
            continue;
        const QJsonValue value = it.value();
        if (value.isString() && value.toString().size() > TextLimit::kMostKept)
            it.value() = TextLimit::cut(value.toString(), TextLimit::kMostKept);
        else if (value.isObject())
            it.value() = TextLimit::cutTexts(value.toObject(), TextLimit::kMostKept);
        else if (value.isArray())
            it.value() = TextLimit::cutTexts(value.toArray(), TextLimit::kMostKept);
    }
    return out;
}

QCoro::Task<std::optional<QJsonObject>> sessionDataBeside(QByteArray body)
{
    // Capturing by value shares the QByteArray's data by reference count; no bytes are copied.
    QFuture<std::optional<QJsonObject>> reading = run([body] { return sessionDataOf(body); });
    co_return co_await reading;
}

} // namespace ReplyReading
