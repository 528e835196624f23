#include "support/RebuildingRecords.h"

#include "support/FakeBackend.h"

#include <utility>

namespace orbel::test {

RebuildingRecords::RebuildingRecords(QString path, Rebuild rebuild)
    : m_path(std::move(path))
    , m_rebuild(std::move(rebuild))
{
}

QJsonObject RebuildingRecords::write(qint64 id, const QJsonObject& body)
{
    const QJsonObject before = records.count(id) ? records.at(id) : QJsonObject();
    QJsonObject record = m_rebuild ? m_rebuild(id, body, before) : body;
    record.insert(QStringLiteral("id"), id);
    for (const QString& key : std::as_const(ownKeys)) {
        if (before.contains(key))
            record.insert(key, before.value(key));
    }
    records[id] = record;
    return record;
}

void RebuildingRecords::serve(FakeBackend& server, bool createAndList)
{
    const auto missing = [] { return FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404); };
    server.on("GET", m_path + QStringLiteral("/:id"), [this, missing](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"data", records.at(id)}});
    });
    server.on("PUT", m_path + QStringLiteral("/:id"), [this, missing](const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", write(id, request.json())}});
    });
    if (!createAndList)
        return;
    server.on("POST", m_path, [this](const FakeBackend::Request& request) {
        const qint64 id = nextId++;
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", write(id, request.json())}}, 201);
    });
    server.on("GET", m_path, [this](const FakeBackend::Request& request) {
        QList<QJsonObject> list;
        for (const auto& [id, record] : records)
            list.prepend(record);
        return FakeBackend::pagedReply(list, request, 80);
    });
}

} // namespace orbel::test
