#pragma once

#include "NetworkAccess.h"
#include "core/TextLimit.h"

#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// Where the server's replies are copied, parsed and read: beside the window,
// on a pool of their own, so that a reply never waits behind a picture being
// decoded, a store being opened or a cache being warmed on the application's
// shared pool, and a sale's answer is read as soon as it comes.
namespace ReplyReading {

// The pool that reads replies; nothing else runs on it.
QThreadPool& pool();

// Runs `work` on the reply pool.
template<typename Work>
auto run(Work&& work)
{
    return QtConcurrent::run(&pool(), std::forward<Work>(work));
}

// A body read as JSON (bytes that are not UTF-8 read as U+FFFD), the texts
// in it cut to `most` characters; none when it is not a JSON object.
// Thread-safe: call it beside the window.
std::optional<QJsonObject> objectOf(const QByteArray& body, qsizetype most = TextLimit::kMostShown);

// objectOf() of a reply's body, read on the reply pool.
QCoro::Task<std::optional<QJsonObject>> objectBeside(NetworkAccess::HttpReply reply,
                                                    qsizetype most = TextLimit::kMostShown);

// The "data" object of a session reply (the user's profile, the business),
// its texts cut to what the program keeps of a record but for the settings
// the server sends as JSON text, which are read whole; none when the body
// has no such object. Thread-safe: call it beside the window.
std::optional<QJsonObject> sessionDataOf(const QByteArray& body);

// sessionDataOf() read on the reply pool: a body may be megabytes.
QCoro::Task<std::optional<QJsonObject>> sessionDataBeside(QByteArray body);

} // namespace ReplyReading
