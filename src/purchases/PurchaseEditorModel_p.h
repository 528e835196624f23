#pragma once

#include "backend/APIClient.h"

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

// What the purchase editor's model and its save share: one write to the
// server and a store statement whose failure changes nothing.
namespace purchaseeditor {

// One write to the server, read by the REST client's one reader: its reply,
// or why it failed (the server's refusal, or that it may have arrived).
struct ServerWrite
{
    QJsonObject reply;
    std::optional<QString> failure;
    // The request left and no answer said what became of it.
    bool mayHaveArrived = false;
    // An earlier try that may have arrived was found on the server (the
    // reply holds it under "data"), so nothing was sent.
    bool foundOnServer = false;
};

enum class WriteMethod { post, put };

// `repeat`: a POST whose repeat would store its record twice (APIClient::Repeat).
QCoro::Task<ServerWrite> writeToServer(WriteMethod method, QString path, QJsonObject body, QString token,
                                        QString fallback, std::optional<APIClient::Repeat> repeat = std::nullopt);
// A write's outcome as the editor shows it.
ServerWrite readWrite(const ::WriteOutcome& written, const QString& fallback);
void runIgnoring(const QString& sql, const QVariantList& binds);

} // namespace purchaseeditor
