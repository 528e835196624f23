/*
 * Keeps the current section and the pending cross-section requests, and announces each assignment.
 * The setters store the value and then emit without comparing it with the old one, so asking twice
 * for the same record is announced twice. The four request methods at the end are built from those
 * setters and call setSection last, because a directly connected listener runs inside the emit and
 * reads the other fields there.
 */
#include "AppNav.h"

#include "backend/AppSection.h"

QString rawValue(RepairHubPane pane)
{
    // Only panic is tested, so a value other than panic is written as "jobs".
    return pane == RepairHubPane::panic ? QStringLiteral("panic") : QStringLiteral("jobs");
}

template <>
std::optional<RepairHubPane> fromRaw<RepairHubPane>(const QString& raw)
{
    if (raw == QLatin1String("jobs"))
        return RepairHubPane::jobs;
    if (raw == QLatin1String("panic"))
        return RepairHubPane::panic;
    // The match is exact and case-sensitive: "Jobs" or an empty text gives no pane, and the caller
    // picks the fallback.
    return std::nullopt;
}

AppNav::AppNav(QObject* parent)
    : QObject(parent)
    , m_section(AppSection::pos)
{
}

AppNav::~AppNav() = default;

void AppNav::setSection(AppSection section)
{
    m_section = section;
    Q_EMIT sectionChanged();
}

void AppNav::setPosEditSaleId(std::optional<qint64> id)
{
    m_posEditSaleId = id;
    Q_EMIT posEditSaleIdChanged();
}

void AppNav::setPosEditDetail(std::optional<QJsonObject> detail)
{
    m_posEditDetail = std::move(detail);
    Q_EMIT posEditDetailChanged();
}

void AppNav::setPosRepairSeed(std::optional<QJsonObject> seed)
{
    m_posRepairSeed = std::move(seed);
    Q_EMIT posRepairSeedChanged();
}

void AppNav::setSalesDocumentMode(const QString& mode)
{
    m_salesDocumentMode = mode;
    Q_EMIT salesDocumentModeChanged();
}

void AppNav::setSalesFocusId(std::optional<qint64> id)
{
    m_salesFocusId = id;
    Q_EMIT salesFocusIdChanged();
}

void AppNav::setRepairFocusId(std::optional<qint64> id)
{
    m_repairFocusId = id;
    Q_EMIT repairFocusIdChanged();
}

void AppNav::setRepairHub(RepairHubPane pane)
{
    m_repairHub = pane;
    Q_EMIT repairHubChanged();
}

void AppNav::setPanicFocusId(std::optional<qint64> id)
{
    m_panicFocusId = id;
    Q_EMIT panicFocusIdChanged();
}

void AppNav::editSaleInPOS(qint64 id, const QJsonObject& detail)
{
    // The detail must be in place before the id is announced, so a listener of
    // posEditSaleIdChanged can already read it.
    setPosEditDetail(detail);
    setPosEditSaleId(id);
    setSection(AppSection::pos);
}

void AppNav::openSale(qint64 id)
{
    setSalesFocusId(id);
    setSalesDocumentMode(QStringLiteral("sales"));
    setSection(AppSection::sales);
}

void AppNav::openRepairJob(qint64 id)
{
    setRepairFocusId(id);
    setRepairHub(RepairHubPane::jobs);
    setSection(AppSection::repair);
}

void AppNav::openPanicReport(qint64 id)
{
    setPanicFocusId(id);
    // The pane is set before the section, so the repair screen learns of both the report and the
    // pane first. A repair job id from an earlier openRepairJob stays as it was.
    setRepairHub(RepairHubPane::panic);
    setSection(AppSection::repair);
}
