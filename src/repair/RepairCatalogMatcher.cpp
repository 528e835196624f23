/*
 * Settles brand, then device type, then model for an examined phone, in that order because a model
 * is looked up under the brand and created with both parent ids. At each level
 * matchOrCreateCatalog() first searches the wizard's list, then may ask createCatalogItem() to
 * make the entry on the server, and otherwise falls back to appendLocal(). The lists and the
 * choices live in the editor, so a helper changes a copy and writes it back through a setter. Each
 * co_await can outlive the matcher or the editor, which is why both are tested again before either
 * is touched.
 */
#include "repair/RepairCatalogMatcher.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "repair/RepairCatalogMatch.h"
#include "repair/RepairEditorController.h"
#include "sync/SyncEngine.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCatalogMatch, "orbel.repair.catalog")

namespace M = RepairCatalogMatch;

namespace {

enum class Kind { brand, device, model };

// Hands back a copy: a caller that appends to it has to pass the result to setList(), or the
// wizard doesn't see the new option.
QList<RepairOption> listOf(const RepairEditorController& editor, Kind kind)
{
    return kind == Kind::brand ? editor.brands() : kind == Kind::device ? editor.devices() : editor.models();
}

void setList(RepairEditorController& editor, Kind kind, const QList<RepairOption>& list)
{
    if (kind == Kind::brand)
        editor.setBrands(list);
    else if (kind == Kind::device)
        editor.setDevices(list);
    else
        editor.setModels(list);
}

} // namespace

RepairCatalogMatcher::RepairCatalogMatcher(RepairEditorController& editor, QObject* parent)
    : QObject(parent)
    , m_editor(&editor)
{
}

// Empty when the editor is gone or the app is offline, and also when the editor has no token, so
// callers need just one test before a request.
std::optional<QString> RepairCatalogMatcher::bearer() const
{
    if (!m_editor || !SyncEngine::shared().isOnline())
        return std::nullopt;
    return m_editor->token();
}

// Searching first keeps a second run from adding the same name twice. The match is the tolerant
// one, so the returned id can belong to an option spelled differently from the name.
qint64 RepairCatalogMatcher::appendLocal(QList<RepairOption>& list, const QString& name, const QJsonObject& extra)
{
    if (const auto found = M::fuzzyMatch(name, list))
        return found->id;
    RepairOption option;
    option.id = RepairEditorController::localOptionId(name);
    option.name = name;
    option.raw = extra;
    // Inserted after the extra fields are copied, so these three keys win over the same keys in
    // extra.
    option.raw.insert(QStringLiteral("id"), option.id);
    option.raw.insert(QStringLiteral("name"), name);
    option.raw.insert(QStringLiteral("local_only"), true);
    list.append(option);
    return option.id;
}

QCoro::Task<> RepairCatalogMatcher::loadDeviceCategories()
{
    const auto token = bearer();
    if (!token)
        co_return;
    // Destroying the matcher doesn't stop a suspended coroutine. This pointer lives in the
    // coroutine's own frame and turns null, so it can be tested on resumption without touching a
    // dead object.
    QPointer<RepairCatalogMatcher> self(this);
    const APIClient::Query query{{QStringLiteral("type"), QStringLiteral("device")}};
    const QString path = QStringLiteral("taxonomy");
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(path, query, *token);
    } catch (...) {
        qCInfo(lcCatalogMatch) << "taxonomy:" << errorText(std::current_exception());
        co_return;
    }
    if (!self || !m_editor)
        co_return;
    const QList<RepairOption> incoming = RepairEditorController::opts(reply.value(QLatin1String("data")));
    if (incoming.isEmpty())
        co_return;
    // Read after the wait, so that options added to the list while the request was running are
    // merged with and not overwritten.
    QList<RepairOption> devices = m_editor->devices();
    M::mergeOptions(incoming, devices);
    m_editor->setDevices(devices);
}

// The arguments are taken by value because a coroutine keeps running after its caller's expression
// has ended; references to temporaries would dangle at the first wait.
QCoro::Task<std::optional<qint64>> RepairCatalogMatcher::createCatalogItem(QString kind, QString name, QJsonObject extra)
{
    const auto token = bearer();
    if (!token)
        co_return std::nullopt;
    QJsonObject body = extra;
    body.insert(QStringLiteral("name"), name);
    // The path and target start as those of a model, so a kind other than "brand" or "device" is
    // posted as one.
    QString path = QStringLiteral("device-model");
    Kind target = Kind::model;
    if (kind == QLatin1String("brand")) {
        body.insert(QStringLiteral("use_for_repair"), 1);
        path = QStringLiteral("brand");
        target = Kind::brand;
    } else if (kind == QLatin1String("device")) {
        body.insert(QStringLiteral("category_type"), QStringLiteral("device"));
        path = QStringLiteral("taxonomy");
        target = Kind::device;
    }

    QPointer<RepairCatalogMatcher> self(this);
    // A brand, device or model that may have arrived is looked for by its
    // name before it is made again.
    APIClient::Query listQuery{{QStringLiteral("per_page"), QStringLiteral("200")}};
    if (target == Kind::device)
        listQuery.insert(QStringLiteral("type"), QStringLiteral("device"));
    // A model's name is its brand's own: looked for among that brand's models.
    if (const auto brand = JSONValue::toInt(extra.value(QStringLiteral("brand_id"))); target == Kind::model && brand)
        listQuery.insert(QStringLiteral("brand_id"), QString::number(*brand));
    APIClient::Repeat repeat = APIClient::namedRecord(path, listQuery, name);
    const WriteOutcome written = co_await APIClient::shared().post(path, body, *token, std::move(repeat));
    if (!written.accepted()) {
        qCInfo(lcCatalogMatch) << path << written.message();
        co_return std::nullopt;
    }
    if (!self || !m_editor)
        co_return std::nullopt;
    const QJsonObject reply = written.record;

    // The id is accepted from three shapes of reply: {"data":{"id":7}}, {"id":7} and
    // {"data":[{"id":7}]}. In the last, data is no object, so obj is the whole reply, neither
    // lookup finds an id, and the first row supplies 7.
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QJsonObject obj = data.isObject() ? data.toObject() : reply;
    std::optional<qint64> id = JSONValue::toInt(obj.value(QLatin1String("id")));
    if (!id)
        id = JSONValue::toInt(reply.value(QLatin1String("id")));
    if (!id) {
        const QList<QJsonObject> rows = JSONValue::toArray(data);
        if (!rows.isEmpty())
            id = JSONValue::toInt(rows.first().value(QLatin1String("id")));
    }
    // An accepted write without a readable id counts as no result, which sends
    // matchOrCreateCatalog() to its local entry.
    if (!id)
        co_return std::nullopt;

    QList<RepairOption> list = listOf(*m_editor, target);
    // The id may already be listed, since a repeated request can turn up an existing record;
    // adding it again would show the option twice.
    const bool known = std::any_of(list.cbegin(), list.cend(), [&](const RepairOption& o) { return o.id == *id; });
    if (!known) {
        RepairOption option;
        option.id = *id;
        option.name = JSONValue::textAt(obj, "name").value_or(name);
        option.raw = obj;
        // Reached with a reply such as {"data":{},"id":7}: the id came from the outer object and
        // data holds no fields, so the option keeps what was sent plus the id.
        if (obj.isEmpty()) {
            option.raw = body;
            option.raw.insert(QStringLiteral("id"), *id);
        }
        list.append(option);
        setList(*m_editor, target, list);
    }
    co_return id;
}

QCoro::Task<> RepairCatalogMatcher::matchOrCreateCatalog(PanicIPhoneBridge::Exam exam)
{
    QPointer<RepairCatalogMatcher> self(this);
    co_await loadDeviceCategories();
    if (!self || !m_editor)
        co_return;

    const QString type = M::examDeviceType(exam);
    const QString modelName = M::examModelName(exam);
    const QString apple = QStringLiteral("Apple");

    if (const auto found = M::fuzzyMatch(apple, m_editor->brands())) {
        m_editor->setBrand(found->id);
    } else {
        const QString kind = QStringLiteral("brand");
        const QJsonObject extra{{QStringLiteral("use_for_repair"), 1}};
        const std::optional<qint64> created = co_await createCatalogItem(kind, apple, extra);
        if (!self || !m_editor)
            co_return;
        if (created) {
            m_editor->setBrand(*created);
        } else {
            // The list goes back to the editor before the id is chosen, so the choice refers to an
            // option the editor already holds. Device types and models below keep the same order.
            QList<RepairOption> brands = m_editor->brands();
            const qint64 id = appendLocal(brands, apple);
            m_editor->setBrands(brands);
            m_editor->setBrand(id);
        }
    }

    // The synonyms are tried before the plain name, so an option called "Celular" can serve for an
    // iPhone.
    std::optional<RepairOption> device = M::matchDeviceType(type, m_editor->devices());
    if (!device)
        device = M::fuzzyMatch(type, m_editor->devices());
    if (device) {
        m_editor->setDevice(device->id);
    } else {
        const QString kind = QStringLiteral("device");
        const QJsonObject extra{{QStringLiteral("category_type"), QStringLiteral("device")},
                                {QStringLiteral("type"), QStringLiteral("device")}};
        const std::optional<qint64> created = co_await createCatalogItem(kind, type, extra);
        if (!self || !m_editor)
            co_return;
        if (created) {
            m_editor->setDevice(*created);
            // The reload brings in the server's current device types. Matching again may move the
            // choice from the new id to an earlier option that also fits the type.
            co_await loadDeviceCategories();
            if (!self || !m_editor)
                co_return;
            if (const auto again = M::matchDeviceType(type, m_editor->devices()))
                m_editor->setDevice(again->id);
        } else {
            QList<RepairOption> devices = m_editor->devices();
            const qint64 id = appendLocal(devices, type);
            m_editor->setDevices(devices);
            m_editor->setDevice(id);
        }
    }

    // A catch-all device type ("Otros") is no answer: the type gets its own entry.
    {
        QList<RepairOption> devices = m_editor->devices();
        const qint64 chosen = m_editor->device();
        const auto it = std::find_if(devices.cbegin(), devices.cend(), [&](const RepairOption& o) { return o.id == chosen; });
        if (it != devices.cend() && M::isGeneric(M::folded(it->name))) {
            // The tolerant match skips generic options, so appendLocal() can't hand back the very
            // entry being replaced here.
            const qint64 id = appendLocal(devices, type);
            m_editor->setDevices(devices);
            m_editor->setDevice(id);
        }
    }

    const qint64 brand = m_editor->brand();
    const QList<RepairOption> candidates = m_editor->modelsForBrand();
    std::optional<RepairOption> model = M::fuzzyMatch(modelName, candidates);
    if (!model)
        model = M::fuzzyMatch(exam.productType, candidates);
    if (model) {
        m_editor->setModel(model->id);
        co_return;
    }
    const qint64 deviceId = m_editor->device();
    // Zero means nothing is chosen. A model needs both parents, so without one of them the model
    // is left unset.
    if (brand == 0 || deviceId == 0)
        co_return;
    const QJsonObject extra{{QStringLiteral("brand_id"), std::max<qint64>(brand, 0)},
                            {QStringLiteral("device_id"), std::max<qint64>(deviceId, 0)}};
    // Local options have negative ids, which mean nothing to the server, so a model under a local
    // parent stays local too. With brand 12 and device -40 the request is skipped, and the local
    // model records brand_id 12 and device_id 0.
    if (brand > 0 && deviceId > 0) {
        const QString kind = QStringLiteral("model");
        const std::optional<qint64> created = co_await createCatalogItem(kind, modelName, extra);
        if (!self || !m_editor)
            co_return;
        if (created) {
            m_editor->setModel(*created);
            co_return;
        }
    }
    QList<RepairOption> models = m_editor->models();
    const qint64 id = appendLocal(models, modelName, extra);
    m_editor->setModels(models);
    m_editor->setModel(id);
}
