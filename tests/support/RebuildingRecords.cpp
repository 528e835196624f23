#include "support/RebuildingRecords.h"

#include "support/FakeBackend.h"

#include <utility>

namespace orbel::test {

RebuildingRecords::RebuildingRecords(QString path, Rebuild rebuild)
    : m_path(std::move(path))
    , m_rebuild(std::move(rebuild))
    , m_self(std::make_shared<RebuildingRecords*>(this))
{
}

RebuildingRecords::~RebuildingRecords()
{
    *m_self = nullptr;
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
    // Each route reaches the records only while they exist.
    const auto route = [&server, self = m_self](const char* method, const QString& pattern,
                                                std::function<FakeBackend::Reply(RebuildingRecords&, const FakeBackend::Request&)> answer) {
        server.on(method, pattern, [self, answer](const FakeBackend::Request& request) {
            if (!*self)
                return FakeBackend::Reply::json(QJsonObject{{"message", "Servicio no disponible"}}, 503);
            return answer(**self, request);
        });
    };
    const auto missing = [] { return FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404); };
    route("GET", m_path + QStringLiteral("/:id"), [missing](RebuildingRecords& shop, const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!shop.records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"data", shop.records.at(id)}});
    });
    route("PUT", m_path + QStringLiteral("/:id"), [missing](RebuildingRecords& shop, const FakeBackend::Request& request) {
        const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
        if (!shop.records.count(id))
            return missing();
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", shop.write(id, request.json())}});
    });
    if (!createAndList)
        return;
    route("POST", m_path, [](RebuildingRecords& shop, const FakeBackend::Request& request) {
        const qint64 id = shop.nextId++;
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", shop.write(id, request.json())}}, 201);
    });
    route("GET", m_path, [](RebuildingRecords& shop, const FakeBackend::Request& request) {
        QList<QJsonObject> list;
        for (const auto& [id, record] : shop.records)
            list.prepend(record);
        return FakeBackend::pagedReply(list, request, 80);
    });
}

} // namespace orbel::test
