#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>

// What the purchase editor's model and its save share: one write to the
// server and a store statement whose failure changes nothing.
namespace purchaseeditor {

// One write to the server: its reply, or why it failed (no answer, or the
// server's refusal read from the reply).
struct WriteOutcome
{
    QJsonObject reply;
    std::optional<QString> failure;
};

enum class WriteMethod { post, put };

QCoro::Task<WriteOutcome> writeToServer(WriteMethod method, QString path, QJsonObject body, QString token,
                                        QString fallback);
void runIgnoring(const QString& sql, const QVariantList& binds);

} // namespace purchaseeditor
