// The repair desk, the device-parts mode of the catalogue and the phone on
// the USB cable.
#include "pos/CounterController.h"

#include "pos/CounterController_p.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "core/DeviceExamData.h"
#include "core/DeviceSnapshot.h"
#include "core/DeviceSnapshotMapper.h"
#include "device/DeviceService.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

using posdetail::assign;
using posdetail::fold;

namespace {

std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

// Only a string or a number counts as an answer. A bool, null, array or object in a job's
// checklist becomes "not_applicable", the word the counter also uses for an item nobody has
// answered.
QString checklistText(const QJsonValue& value)
{
    if (value.isString() || value.isDouble())
        return JSONValue::toString(value).value_or(QStringLiteral("not_applicable"));
    return QStringLiteral("not_applicable");
}

// One-character words are dropped, so a lone digit or letter never counts as a shared word:
// "iphone 8 plus" gives "iphone" and "plus".
QStringList wordsOf(const QString& text)
{
    QStringList out;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w.size() >= 2)
            out.append(w);
    }
    return out;
}

// Both texts must already have gone through foldName. The tiers run from equal, to name holding
// the hint, to hint holding the name, to shared words. For the hint "iphone 13 pro" the name
// "iphone 13 pro" scores 13 + 200 = 213, "iphone 13 pro max" 13 + 120 = 133 and "iphone 13" 9 + 90
// = 99.
int matchScore(const QString& name, const QString& hint)
{
    if (name == hint)
        return int(hint.size()) + 200;
    if (name.contains(hint))
        return int(hint.size()) + 120;
    // The minimum of four characters keeps a very short option name from winning just because its
    // letters occur somewhere in the hint.
    if (hint.contains(name) && name.size() >= 4)
        return int(name.size()) + 90;
    const QStringList nameWords = wordsOf(name);
    const QStringList hintWords = wordsOf(hint);
    // A set, so a word repeated in the name adds its length once.
    QSet<QString> shared;
    for (const QString& w : nameWords) {
        if (hintWords.contains(w))
            shared.insert(w);
    }
    // "iphone" or "ipad" is enough alone, any other word needs a second one beside it. Sharing
    // only "iphone" gives 6 + 50 = 56, below every score of the tiers above.
    if (shared.contains(QStringLiteral("iphone")) || shared.contains(QStringLiteral("ipad")) || shared.size() >= 2) {
        int length = 0;
        for (const QString& w : std::as_const(shared))
            length += int(w.size());
        return length + 50;
    }
    return 0;
}

// Ties one entry of USBExam::autoFlags to the words that name the same function in a shop's
// checklist. The keys are searched for as substrings of text that went through fold(), so a new
// key must be written the way fold() leaves it.
struct FlagKeys {
    const char* flag;
    QStringList keys;
};

const QList<FlagKeys>& flagTable()
{
    // Built on the first call and kept for the life of the program, so the reference handed out
    // stays valid. A stem such as "bater" covers the longer forms of the word.
    static const QList<FlagKeys> table{
        {"wifi", {QStringLiteral("wifi"), QStringLiteral("wi-fi"), QStringLiteral("wi fi"), QStringLiteral("wlan")}},
        {"cellular", {QStringLiteral("red"), QStringLiteral("senal"), QStringLiteral("network"), QStringLiteral("celular"),
                      QStringLiteral("cellular"), QStringLiteral("baseband"), QStringLiteral("4g"), QStringLiteral("5g"),
                      QStringLiteral("lte"), QStringLiteral("sim"), QStringLiteral("antena"), QStringLiteral("signal")}},
        {"battery", {QStringLiteral("bater"), QStringLiteral("battery")}},
        {"bluetooth", {QStringLiteral("bluetooth"), QStringLiteral("bt")}},
        {"charge", {QStringLiteral("carga"), QStringLiteral("charge"), QStringLiteral("charging")}},
        {"display", {QStringLiteral("pantalla"), QStringLiteral("display"), QStringLiteral("screen")}},
        {"cam_front", {QStringLiteral("frontal"), QStringLiteral("front cam")}},
        {"cam_rear", {QStringLiteral("trasera"), QStringLiteral("rear"), QStringLiteral("posterior")}},
    };
    return table;
}

} // namespace

// ---- metadata and desks ----------------------------------------------------------------

QCoro::Task<> CounterController::loadRepairMeta(QString token, std::optional<qint64> modelId)
{
    // The controller can be destroyed while a request is pending. After each co_await, self is
    // tested before a member is touched; the parameters are taken by value so that they live in
    // the coroutine itself.
    const QPointer<CounterController> self(this);
    APIClient::Query query;
    // An id of 0 means no model, here as in the selections of the desk, and is not sent as a
    // filter.
    if (modelId && *modelId != 0)
        query.insert(QStringLiteral("model_id"), QString::number(*modelId));
    QJsonObject reply;
    try {
        const QString path = QStringLiteral("repair-checklist");
        reply = co_await APIClient::shared().getJSON(path, query, token, this);
    } catch (...) {
        // Without a reply the module counts as present only if repair statuses are already held.
        // self is tested first because the failure, too, can arrive after the controller is gone,
        // and the signal depends on what assign reports.
        if (self && assign(self->m_repairModuleOn, !self->m_repairStatuses.isEmpty()))
            Q_EMIT self->repairChanged();
        co_return;
    }
    if (!self)
        co_return;
    m_repairModuleOn = true;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    // The settings may come wrapped in "data" or as the reply itself.
    const QJsonObject meta = data.isObject() ? data.toObject() : reply;

    QStringList items;
    const QJsonValue itemsValue = meta.value(QStringLiteral("items"));
    if (itemsValue.isArray()) {
        const QJsonArray list = itemsValue.toArray();
        // The list is taken whole or not at all: a single entry that is not a string leaves the
        // checklist empty.
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isString(); })) {
            for (const QJsonValue& v : list)
                items.append(v.toString());
        }
    }
    m_repairChecklistItems = items;
    // Answers survive a reload only for items still in the list, and new items start unanswered.
    // With items WiFi and Audio and old answers WiFi "yes" and Dock "no", the result is WiFi "yes"
    // and Audio "not_applicable".
    QMap<QString, QString> states;
    for (const QString& item : std::as_const(items))
        states.insert(item, m_repairChecklistStates.value(item, QStringLiteral("not_applicable")));
    m_repairChecklistStates = states;

    const QJsonValue settingsValue = meta.value(QStringLiteral("settings"));
    const QJsonObject settings = settingsValue.isObject() ? settingsValue.toObject() : QJsonObject();
    m_repairIndustryAuto = textOf(settings, "industry_mode").value_or(QString()).toLower() == QLatin1String("auto");
    // A label that is missing, empty or only blanks takes the fallback. fromUtf8 is needed because
    // a fallback such as "Nº serie" is not plain ASCII.
    const auto label = [&settings](const char* key, const char* fallback) {
        const QString text = textOf(settings, key).value_or(QString()).trimmed();
        return text.isEmpty() ? QString::fromUtf8(fallback) : text;
    };
    m_repairSerialLabel = label("serial_label", "Nº serie");
    m_repairBrandLabel = label("brand_label", "Marca");
    m_repairModelLabel = label("model_label", "Modelo");
    m_repairChecklistLabel = label("checklist_label", "Checklist");
    m_repairProblemsLabel = label("problems_label", "Problema");

    QStringList problems;
    const QJsonValue problemsValue = settings.value(QStringLiteral("problems"));
    if (problemsValue.isArray()) {
        for (const QJsonValue& v : problemsValue.toArray()) {
            // Unlike the checklist, a wrong entry here is skipped alone and the rest of the
            // problems are kept.
            if (!v.isString())
                continue;
            const QString p = posdetail::trimSpacesTabs(v.toString());
            if (!p.isEmpty())
                problems.append(p);
        }
    }
    m_repairProblems = problems;
    QList<RepairCustomField> fields;
    for (const QJsonObject& field : JSONValue::toArray(settings.value(QStringLiteral("custom_fields")))) {
        const auto id = JSONValue::toInt(field.value(QStringLiteral("id")));
        const QString fieldLabel = textOf(field, "label").value_or(QString());
        // Both parts are needed: the label is what can be shown, and the id becomes part of the
        // key in the sale record, so id 3 is sent as repair_custom_field_3.
        if (id && !fieldLabel.isEmpty())
            fields.append(RepairCustomField{*id, fieldLabel});
    }
    m_repairCustomFields = fields;
    // In this mode there is no brand or model to choose from. With both lists empty
    // bestRepairMatch finds nothing, so autoSelectRepairCatalog leaves the selections alone.
    if (m_repairIndustryAuto) {
        m_repairBrands.clear();
        m_repairModels.clear();
        Q_EMIT repairChanged();
        co_return;
    }
    // Sent before the two fetches, so labels, checklist and problems can be shown while brands and
    // models are still on their way.
    Q_EMIT repairChanged();
    const QMap<QString, QString> none;
    const QStringList nameOnly{QStringLiteral("name")};
    // Brands are asked for only while none are held. Models are fetched on every call, since they
    // depend on the selected brand.
    if (m_repairBrands.isEmpty()) {
        const QString brandPath = QStringLiteral("brand");
        const QList<NamedRef> brands = co_await fetchNamed(brandPath, token, none, nameOnly);
        if (!self)
            co_return;
        m_repairBrands = brands;
        Q_EMIT repairChanged();
    }
    QMap<QString, QString> modelQuery;
    // Read after the brand fetch, so a brand chosen during that wait is the one that filters the
    // models. With 0 the list is not narrowed.
    if (m_selectedRepairBrand != 0)
        modelQuery.insert(QStringLiteral("brand_id"), QString::number(m_selectedRepairBrand));
    const QString modelPath = QStringLiteral("device-model");
    const QList<NamedRef> models = co_await fetchNamed(modelPath, token, modelQuery, nameOnly);
    if (!self)
        co_return;
    m_repairModels = models;
    Q_EMIT repairChanged();
}

void CounterController::enterRepairMode()
{
    m_deskMode = POSDeskMode::repair;
    m_repairDeskOpen = false;
    // A status already chosen is kept. The first one is a default only when the selection is 0 and
    // statuses have been loaded.
    if (m_selectedRepairStatus == 0 && !m_repairStatuses.isEmpty())
        m_selectedRepairStatus = m_repairStatuses.first().id;
    Q_EMIT repairChanged();
}

void CounterController::enterSaleMode()
{
    m_deskMode = POSDeskMode::sale;
    // Zero means nothing selected: saleRecord leaves out ids that are 0. The checklist answers go
    // but its items stay, so the next repair starts with each of them "not_applicable".
    m_selectedRepairStatus = 0;
    m_selectedRepairBrand = 0;
    m_selectedRepairModel = 0;
    m_selectedRepairWarranty = 0;
    m_plateVIN.clear();
    m_repairDefects.clear();
    m_repairChecklistStates.clear();
    m_repairCustomValues.clear();
    m_useRepairDue = false;
    Q_EMIT repairChanged();
    clearDeviceParts();
}

void CounterController::beginInvoiceForRepair(const QJsonObject& job)
{
    // The counter is emptied and switched to repair before the job is read, so the job's own
    // values are written last and replace the default status enterRepairMode may have picked.
    clear();
    enterRepairMode();
    if (const auto id = JSONValue::toInt(job.value(QStringLiteral("id"))))
        m_repairJobSheetId = *id;
    else
        m_repairJobSheetId.reset();
    // A job without a status gets the first known one, or 0 when no statuses are loaded, which
    // keeps the status out of the sale record.
    if (const auto status = JSONValue::toInt(job.value(QStringLiteral("status_id"))))
        m_selectedRepairStatus = *status;
    else
        m_selectedRepairStatus = m_repairStatuses.isEmpty() ? 0 : m_repairStatuses.first().id;
    m_selectedRepairBrand = JSONValue::toInt(job.value(QStringLiteral("brand_id"))).value_or(0);
    m_selectedRepairModel = JSONValue::toInt(job.value(QStringLiteral("device_model_id"))).value_or(0);
    m_plateVIN = textOf(job, "serial_no").value_or(QString());
    m_repairDefects = textOf(job, "defects").value_or(QString());
    const QJsonValue checklist = job.value(QStringLiteral("checklist"));
    if (checklist.isObject()) {
        // Every key of the job is taken, even one that is not in the current checklist. Such a key
        // does no harm to the sale: saleRecord walks m_repairChecklistItems, and the next
        // loadRepairMeta drops it.
        QMap<QString, QString> states;
        const QJsonObject map = checklist.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            states.insert(it.key(), checklistText(it.value()));
        m_repairChecklistStates = states;
    }
    Q_EMIT repairChanged();
    // Without a contact id the job selects no customer. With one, the job's own name and mobile
    // come before those of its nested customer, and "Cliente" stands in when neither has a name.
    if (const auto contactId = JSONValue::toInt(job.value(QStringLiteral("contact_id")))) {
        const QJsonObject customer = job.value(QStringLiteral("customer")).toObject();
        const QString name = textOf(job, "customer_name").value_or(textOf(customer, "name").value_or(QStringLiteral("Cliente")));
        const QString mobile = textOf(job, "customer_mobile").value_or(textOf(customer, "mobile").value_or(QString()));
        m_selectedCustomer = POSCustomer{*contactId, name, mobile, QStringLiteral("customer"), false};
        m_customerQuery = name;
        Q_EMIT customerChanged();
    }
    setInfoMessage(QStringLiteral("Nueva factura para ") + textOf(job, "job_sheet_no").value_or(QStringLiteral("reparación")));
}

// ---- names and matching ------------------------------------------------------------------

QString CounterController::foldName(const QString& text)
{
    // Separators become blanks so that spelling variants compare equal. "iphone_13 (pro)" turns
    // into "iphone 13  pro ", then the double blank is reduced and the end trimmed, giving "iphone
    // 13 pro".
    QString out = fold(text);
    for (const QChar c : {QLatin1Char('-'), QLatin1Char('_'), QLatin1Char('('), QLatin1Char(')')})
        out.replace(c, QLatin1Char(' '));
    out.replace(QStringLiteral("  "), QStringLiteral(" "));
    return out.trimmed();
}

QStringList CounterController::deviceSearchTokens(const QString& model, const QString& productType)
{
    // The order matters: rankDeviceParts builds its combined searches on the first token and
    // searches only the first five. "iphone 13 pro max" gives, in this order, the whole text,
    // "iphone 13", "iphone 13 pro", "iphone13promax" and "iphone13"; the product type follows.
    QStringList out;
    const auto add = [&out](const QString& candidate) {
        const QString folded = foldName(candidate);
        // Tokens under four characters would be found in too many product names. The duplicate
        // test matters for two-word models, where the two-word and three-word cuts both equal the
        // whole text.
        if (folded.size() >= 4 && !out.contains(folded))
            out.append(folded);
    };
    const QString m = foldName(model);
    add(m);
    const QStringList words = m.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2) {
        add(words.mid(0, 2).join(QLatin1Char(' ')));
        add(words.mid(0, 3).join(QLatin1Char(' ')));
    }
    add(QString(m).remove(QLatin1Char(' ')));
    if (words.size() >= 2)
        add(words.at(0) + words.at(1));
    add(productType);
    add(QString(productType).remove(QLatin1Char(',')));
    return out;
}

std::optional<NamedRef> CounterController::bestRepairMatch(const QList<NamedRef>& options, const QStringList& hints)
{
    QStringList folded;
    for (const QString& hint : hints) {
        const QString f = foldName(hint);
        // A hint of one character would be contained in almost any name, so it is dropped before
        // scoring.
        if (f.size() > 1)
            folded.append(f);
    }
    if (options.isEmpty() || folded.isEmpty())
        return std::nullopt;
    std::optional<NamedRef> best;
    int bestScore = 0;
    for (const NamedRef& option : options) {
        const QString name = foldName(option.name);
        if (name.isEmpty())
            continue;
        int score = 0;
        for (const QString& hint : std::as_const(folded))
            score = std::max(score, matchScore(name, hint));
        // The lowest score matchScore gives besides 0 is 54 (for instance "ipad", 4 + 50), so this
        // limit turns away only options without a match. The strict comparison lets the earlier
        // option win a tie.
        if (score > 40 && (!best || score > bestScore)) {
            best = option;
            bestScore = score;
        }
    }
    return best;
}

QCoro::Task<> CounterController::autoSelectRepairCatalog(USBExam exam)
{
    if (m_deskMode != POSDeskMode::repair)
        co_return;
    const QPointer<CounterController> self(this);
    // Opened before matching, so the desk is shown even when no brand or model fits.
    setRepairDeskOpen(true);
    // The fixed hints find the brand whether the catalogue lists it under the maker's name or
    // under the product line.
    const QStringList brandHints{QStringLiteral("Apple"), QStringLiteral("Apple Inc"), QStringLiteral("iPhone"),
                                 QStringLiteral("iPad"), exam.model, exam.productType};
    if (const std::optional<NamedRef> brand = bestRepairMatch(m_repairBrands, brandHints)) {
        // A brand the user picked is not replaced: only an empty selection, or one this method
        // made itself, may change. m_lastAutoBrand is what tells the two apart for the next phone.
        if (m_selectedRepairBrand == 0 || m_selectedRepairBrand == m_lastAutoBrand) {
            m_selectedRepairBrand = brand->id;
            m_lastAutoBrand = brand->id;
            Q_EMIT repairChanged();
            // Through the session's accessor, never the settings file.
            const QString token = AuthSession::storedToken().value_or(QString());
            if (!token.isEmpty()) {
                const std::optional<qint64> noModel;
                // The brand is set before this reload because loadRepairMeta filters the models by
                // it. It has to finish before the model match below, which would otherwise look
                // through the models of the earlier brand.
                co_await loadRepairMeta(token, noModel);
                if (!self)
                    co_return;
            }
        }
    }
    const QStringList modelHints{exam.model, exam.productType, exam.title(), exam.deviceName};
    if (const std::optional<NamedRef> model = bestRepairMatch(m_repairModels, modelHints)) {
        // The same rule as for the brand: a model chosen by hand stays.
        if (m_selectedRepairModel == 0 || m_selectedRepairModel == m_lastAutoModel) {
            m_selectedRepairModel = model->id;
            m_lastAutoModel = model->id;
            Q_EMIT repairChanged();
        }
    }
}

// ---- device parts ---------------------------------------------------------------------------

const QList<CounterController::PartKind>& CounterController::partKindKeywords()
{
    // The order of kinds and keys has a meaning. With no kind selected rankDeviceParts searches
    // for the first key of the first four kinds, and with one selected for its first three keys;
    // the remaining keys only count in the scoring. Keys must be written as fold() leaves text.
    static const QList<PartKind> kinds{
        {QStringLiteral("battery"), QStringLiteral("Batería"),
         {QStringLiteral("bater"), QStringLiteral("battery"), QStringLiteral("bateria")}},
        {QStringLiteral("screen"), QStringLiteral("Pantalla"),
         {QStringLiteral("pantalla"), QStringLiteral("screen"), QStringLiteral("display"), QStringLiteral("lcd"),
          QStringLiteral("oled"), QStringLiteral("cristal"), QStringLiteral("touch"), QStringLiteral("vidrio")}},
        {QStringLiteral("camera"), QStringLiteral("Cámara"),
         {QStringLiteral("camara"), QStringLiteral("camera"), QStringLiteral("lente")}},
        {QStringLiteral("charge"), QStringLiteral("Carga"),
         {QStringLiteral("carga"), QStringLiteral("charge"), QStringLiteral("lightning"), QStringLiteral("usb-c"),
          QStringLiteral("usbc"), QStringLiteral("puerto"), QStringLiteral("dock"), QStringLiteral("flex")}},
        {QStringLiteral("back"), QStringLiteral("Carcasa"),
         {QStringLiteral("tapa"), QStringLiteral("carcasa"), QStringLiteral("housing"), QStringLiteral("chasis"),
          QStringLiteral("marco"), QStringLiteral("frame"), QStringLiteral("back glass"), QStringLiteral("trasera")}},
        {QStringLiteral("speaker"), QStringLiteral("Audio"),
         {QStringLiteral("altavoz"), QStringLiteral("speaker"), QStringLiteral("auricular"), QStringLiteral("earpiece"),
          QStringLiteral("micro")}},
    };
    return kinds;
}

void CounterController::activateDeviceParts(const USBExam& exam)
{
    QString label = exam.model.trimmed();
    if (label.isEmpty())
        label = exam.productType;
    // A phone that reports neither model nor product type changes nothing, and an earlier link
    // stays.
    if (label.isEmpty())
        return;
    const QStringList tokens = deviceSearchTokens(label, exam.productType);
    // A repeated exam of the same phone must not reset the part kind and the category the user has
    // filtered by meanwhile.
    if (m_linkedDeviceLabel == label && m_linkedDeviceTokens == tokens && !m_partsCatalog.isEmpty())
        return;
    m_linkedDeviceLabel = label;
    m_linkedDeviceTokens = tokens;
    m_partsKind.clear();
    m_categoryFilter.clear();
    // Emptying the key takes the next loadDeviceParts past its early return, so the list is ranked
    // again for this phone.
    m_partsBuiltKey.clear();
    Q_EMIT catalogChanged();
}

QCoro::Task<> CounterController::loadDeviceParts(std::optional<QString> token)
{
    const QPointer<CounterController> self(this);
    // A copy of the label at the start. Comparing it with the member after the wait shows whether
    // another phone was linked, or the link removed, in the meantime.
    const QString key = m_linkedDeviceLabel;
    if (key.isEmpty())
        co_return;
    if (m_partsBuiltKey == key && !m_partsCatalog.isEmpty())
        co_return;
    // The loaded catalogue is the base, so parts are listed without a token or a connection too.
    QList<POSProductItem> candidates = m_catalog;
    if (token && !token->isEmpty()) {
        APIClient::Query query;
        query.insert(QStringLiteral("per_page"), QStringLiteral("50"));
        query.insert(QStringLiteral("name"), key);
        if (m_selectedBranch)
            query.insert(QStringLiteral("location_id"), QString::number(m_selectedBranch->id));
        try {
            const QString path = QStringLiteral("product");
            const APIClient::Page page = co_await APIClient::shared().paged(path, 1, 50, query, *token, this);
            if (!self)
                co_return;
            // The answer belongs to a phone that is no longer the linked one. Storing it would
            // show that phone's parts under the new label.
            if (m_linkedDeviceLabel != key)
                co_return;
            const std::optional<qint64> branchId =
                m_selectedBranch ? std::optional<qint64>(m_selectedBranch->id) : std::nullopt;
            candidates.append(ingestProducts(page.items, branchId));
        } catch (...) {
        }
        // A failed request is not reported: ranking goes on with the loaded catalogue and the
        // local database. The test is repeated because an exception jumps over the one inside the
        // try.
        if (!self)
            co_return;
    }
    if (m_linkedDeviceLabel != key)
        co_return;
    m_partsCatalog = rankDeviceParts(candidates);
    m_partsBuiltKey = key;
    Q_EMIT catalogChanged();
}

QList<POSProductItem> CounterController::rankDeviceParts(const QList<POSProductItem>& items) const
{
    // Collects candidates from the given items and from searches in the local database, scores
    // each by device and by kind of part, and sorts the best first. Without tokens there is
    // nothing to compare with and the items come back as they are.
    const QStringList& tokens = m_linkedDeviceTokens;
    if (tokens.isEmpty())
        return items;
    QHash<qint64, POSProductItem> index;
    QList<qint64> order;
    for (const POSProductItem& item : items) {
        if (!index.contains(item.productId()))
            order.append(item.productId());
        // The first occurrence fixes the position, the last one the content. loadDeviceParts
        // appends the server's products after the catalogue, so the fresher copy of a product is
        // the one scored.
        index.insert(item.productId(), item);
    }
    // With a kind selected this makes up to 5 + 3 × 2 = 11 searches, otherwise up to 5 + 4 = 9.
    // The key is also searched alone, to find parts whose name does not mention the device.
    QStringList searches = tokens.mid(0, 5);
    const QList<PartKind>& kinds = partKindKeywords();
    const auto kindIt = std::find_if(kinds.begin(), kinds.end(), [&](const PartKind& k) { return k.id == m_partsKind; });
    if (kindIt != kinds.end()) {
        for (const QString& key : kindIt->keys.mid(0, 3)) {
            searches.append(tokens.first() + QLatin1Char(' ') + key);
            searches.append(key);
        }
    } else {
        for (const PartKind& kind : kinds.mid(0, 4))
            searches.append(tokens.first() + QLatin1Char(' ') + kind.keys.first());
    }
    AppDatabase& db = AppDatabase::shared();
    for (const QString& text : std::as_const(searches)) {
        for (const CatalogItem& row : db.groupedCatalog(text, 40)) {
            // Database rows only fill gaps; a product already collected keeps the copy it has.
            if (index.contains(row.productId))
                continue;
            order.append(row.productId);
            index.insert(row.productId, row.asPOSItem());
        }
    }

    QList<std::pair<int, POSProductItem>> scored;
    for (const qint64 productId : std::as_const(order)) {
        const POSProductItem& tile = *index.constFind(productId);
        const QString hay = fold(tile.name() + QLatin1Char(' ') + tile.sku() + QLatin1Char(' ')
                                 + tile.categoryName().value_or(QString()));
        int device = 0;
        for (const QString& token : tokens) {
            // The longest matching token decides, not the sum of them: "iphone 13" gives 9 + 80 =
            // 89. The cap of 104 is reached at 24 characters.
            if (hay.contains(token))
                device = std::max(device, std::min(int(token.size()) + 80, 104));
        }
        // A tile that names the family but not this model still ranks, well below a real device
        // match.
        if (device == 0 && (hay.contains(QLatin1String("iphone")) || hay.contains(QLatin1String("ipad"))))
            device = 20;
        int kindPart = 0;
        bool kindHit = false;
        bool selectedHit = false;
        // One tile can belong to several kinds and collects points for each. "bateria iphone 13"
        // with the token "iphone 13" scores 89 + 18 + 25 = 132 with no kind selected, and 89 + 50
        // + 25 = 164 when battery is.
        for (const PartKind& kind : kinds) {
            const bool hit = std::any_of(kind.keys.begin(), kind.keys.end(), [&](const QString& k) { return hay.contains(k); });
            if (!hit)
                continue;
            kindHit = true;
            if (kind.id == m_partsKind) {
                kindPart += 50;
                selectedHit = true;
            } else {
                kindPart += 18;
            }
        }
        int score = device + kindPart + (kindHit ? 25 : 0);
        // A selected kind is a filter, not just a bonus: a tile outside it is dropped however well
        // it matches the phone.
        if (kindIt != kinds.end() && !selectedHit)
            score = 0;
        if (score > 0)
            scored.append({score, tile});
    }
    // When nothing scores, the unranked items are returned instead of an empty list.
    if (scored.isEmpty())
        return items;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Equal scores are ordered by name without regard to case, and equal names keep the order in
    // which they were collected.
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return collator.compare(a.second.name(), b.second.name()) < 0;
    });
    QList<POSProductItem> out;
    for (const auto& [score, tile] : scored)
        out.append(tile);
    return out;
}

void CounterController::clearDeviceParts()
{
    // Nothing is linked, so no catalogChanged is sent. This is reached on every switch to sale
    // mode and every unplugging.
    if (m_linkedDeviceLabel.isEmpty() && m_partsKind.isEmpty() && m_partsCatalog.isEmpty())
        return;
    m_linkedDeviceLabel.clear();
    m_linkedDeviceTokens.clear();
    m_partsKind.clear();
    m_partsCatalog.clear();
    m_partsBuiltKey.clear();
    Q_EMIT catalogChanged();
}

// ---- USB examination --------------------------------------------------------------------------

void CounterController::applyUSBExam(const std::optional<USBExam>& exam, bool connected)
{
    if (!connected || !exam) {
        m_usbConnected = false;
        m_usbExam.reset();
        m_deviceSnapshot = std::make_shared<DeviceSnapshot>(
            DeviceSnapshotMapper::makeSnapshot(std::nullopt, false, std::nullopt, QDateTime::currentDateTime()));
        // Forgetting the last announcement lets the same phone be announced again when it is
        // plugged back in. m_lastAutoIMEI is kept, so a number filled in from this phone can still
        // give way to the next one's.
        m_lastUSBInfo.clear();
        Q_EMIT deviceChanged();
        clearDeviceParts();
        return;
    }
    QString name = exam->model.trimmed();
    if (name.isEmpty())
        name = exam->productType;
    // Has to be worked out before m_usbConnected is set below. The name is derived exactly as
    // activateDeviceParts derives its label, otherwise the comparison would not hold.
    const bool alreadyLinked = m_usbConnected && m_linkedDeviceLabel == name && !m_partsCatalog.isEmpty();
    m_usbConnected = true;
    m_usbExam = exam;
    m_deviceSnapshot = std::make_shared<DeviceSnapshot>(DeviceSnapshotMapper::makeSnapshot(
        DeviceService::examData(*exam), true, exam->deviceName, QDateTime::currentDateTime()));
    Q_EMIT deviceChanged();
    // A further exam of the linked phone refreshes only the exam and its snapshot. Serial field,
    // checklist, note and selections are not touched again.
    if (alreadyLinked)
        return;

    // A device without an IMEI is identified by its serial number.
    const QString ident = !exam->imei.isEmpty() ? exam->imei : exam->serial;
    const QString current = m_plateVIN.trimmed();
    // What the user typed is left alone: only an empty field, or the value last filled in here, is
    // replaced.
    if (!ident.isEmpty() && (current.isEmpty() || current == m_lastAutoIMEI)) {
        m_lastAutoIMEI = ident;
        setPlateVIN(ident);
    }
    QStringList parts{exam->title()};
    if (!exam->colorName.isEmpty())
        parts << exam->colorName;
    if (!exam->storageGB.isEmpty())
        parts << exam->storageGB;
    if (!exam->imei.isEmpty())
        parts << QStringLiteral("IMEI ") + exam->imei;
    const QString age = exam->batteryAgeText();
    if (!age.isEmpty())
        parts << age;
    const QString announcement = parts.join(QStringLiteral(" · "));
    if (announcement != m_lastUSBInfo) {
        m_lastUSBInfo = announcement;
        setInfoMessage(announcement);
    }
    markChecklistFromExam(*exam);
    // Relies on m_usbExam and m_deviceSnapshot having been set above, since the note is built from
    // them.
    writeUSBCommentToSaleNote();
    activateDeviceParts(*exam);
    if (m_repairModuleOn && m_deskMode == POSDeskMode::repair) {
        const USBExam copy = *exam;
        // The task is not awaited: it runs up to its first wait and then continues on its own
        // after this method has returned. That is why it receives the exam by value.
        autoSelectRepairCatalog(copy);
    }
}

void CounterController::markChecklistFromExam(const USBExam& exam)
{
    bool changed = false;
    for (const FlagKeys& entry : flagTable()) {
        const QString value = exam.autoFlags.value(QLatin1String(entry.flag));
        // Any other value, or a missing flag, is no verdict and leaves the present answer as it
        // is. "good" is written as "yes" and "damaged" as "no".
        if (value != QLatin1String("good") && value != QLatin1String("damaged"))
            continue;
        const QString state = value == QLatin1String("good") ? QStringLiteral("yes") : QStringLiteral("no");
        for (const QString& item : std::as_const(m_repairChecklistItems)) {
            const QString folded = fold(item);
            if (std::any_of(entry.keys.begin(), entry.keys.end(), [&](const QString& k) { return folded.contains(k); })) {
                m_repairChecklistStates.insert(item, state);
                changed = true;
            }
        }
    }
    if (changed)
        Q_EMIT repairChanged();
}

QString CounterController::usbExamNote() const
{
    // The snapshot's comment comes first; the lines below are put together from the raw exam only
    // when that is empty. With neither, the result is empty and callers write no note.
    if (m_deviceSnapshot) {
        const QString comment = m_deviceSnapshot->technicianComment();
        if (!comment.isEmpty())
            return comment;
    }
    if (!m_usbExam)
        return {};
    const USBExam& e = *m_usbExam;
    QStringList lines;
    QStringList head;
    const QString title = e.title();
    if (!e.model.isEmpty())
        head << e.model;
    else if (!title.isEmpty())
        head << title;
    if (!e.colorName.isEmpty())
        head << QStringLiteral("Color ") + e.colorName;
    if (!e.storageGB.isEmpty())
        head << e.storageGB;
    if (!head.isEmpty())
        lines << head.join(QStringLiteral(" · "));
    if (!e.imei.isEmpty())
        lines << QStringLiteral("IMEI ") + e.imei;
    if (!e.serial.isEmpty())
        lines << QStringLiteral("Serie ") + e.serial;
    if (!e.udid.isEmpty())
        lines << QStringLiteral("UDID ") + e.udid;
    if (!e.ios.isEmpty())
        lines << QStringLiteral("iOS ") + e.ios;
    const QString age = e.batteryAgeText();
    if (!age.isEmpty())
        lines << QStringLiteral("Edad batería: ") + age;
    return lines.join(QLatin1Char('\n'));
}

void CounterController::writeUSBCommentToSaleNote()
{
    const QString note = usbExamNote();
    if (note.isEmpty())
        return;
    const QString current = m_saleNote.trimmed();
    // An empty note, or one that is still exactly what was written here last, is replaced, so a
    // second phone does not pile its data on the first one's.
    if (current.isEmpty() || current == m_lastAutoComment) {
        m_lastAutoComment = note;
        setSaleNote(note);
        return;
    }
    // The note already carries exam data next to the user's words, so nothing is appended to it a
    // second time.
    if (current.contains(QLatin1String("IMEI")) || current.contains(QStringLiteral("Edad batería")))
        return;
    m_lastAutoComment = note;
    // The user's text is kept and the exam goes on a new line below it.
    setSaleNote(current + QLatin1Char('\n') + note);
}

std::optional<QJsonObject> CounterController::usbExamPayload() const
{
    // No value means the exam is switched off or absent, and callers then leave "usb_exam" out
    // altogether.
    if (!m_panicUSBEnabled || !m_usbExam)
        return std::nullopt;
    const USBExam& e = *m_usbExam;
    QJsonObject out{{QStringLiteral("device"), e.title()},
                    {QStringLiteral("model"), e.model},
                    {QStringLiteral("ios"), e.ios},
                    {QStringLiteral("imei"), e.imei},
                    {QStringLiteral("serial"), e.serial},
                    {QStringLiteral("wifi"), e.autoFlags.value(QStringLiteral("wifi"))},
                    {QStringLiteral("cellular"), e.autoFlags.value(QStringLiteral("cellular"))},
                    {QStringLiteral("battery"), e.autoFlags.value(QStringLiteral("battery"))}};
    // Measurements are added only when the phone gave them, so a missing reading cannot be taken
    // for a real 0. The keys above are always present, with empty text when unknown.
    if (e.healthPercent)
        out.insert(QStringLiteral("health"), qint64(*e.healthPercent));
    if (e.cycles)
        out.insert(QStringLiteral("cycles"), qint64(*e.cycles));
    if (e.batteryPercent)
        out.insert(QStringLiteral("percent"), qint64(*e.batteryPercent));
    if (!e.colorName.isEmpty())
        out.insert(QStringLiteral("color"), e.colorName);
    if (!e.storageGB.isEmpty())
        out.insert(QStringLiteral("storage"), e.storageGB);
    const QString age = e.batteryAgeText();
    if (!age.isEmpty())
        out.insert(QStringLiteral("battery_age"), age);
    return out;
}
