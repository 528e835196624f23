#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

enum class AppSection;

// Which of the two panes the repair section shows.
enum class RepairHubPane { jobs, panic };
QString rawValue(RepairHubPane pane);
template <typename E>
std::optional<E> fromRaw(const QString& raw);
template <>
std::optional<RepairHubPane> fromRaw<RepairHubPane>(const QString& raw);

// A section's screen built again in place (a new language or scheme) finds
// in this property of its widget what its predecessor left there: what it
// showed, to show it again. The main shell carries it over.
inline constexpr const char* kSectionKeptState = "orbelKeptState";

// The row of `rows` whose id is `kept` (the id a section built again found
// in its kept state), unless a record is already open: the one to open again.
template <typename Row>
std::optional<Row> keptRow(const QVariant& kept, const QList<Row>& rows, bool openAlready)
{
    if (!kept.isValid() || openAlready)
        return std::nullopt;
    for (const Row& row : rows) {
        if (row.id == kept.toLongLong())
            return row;
    }
    return std::nullopt;
}

// The navigation model: the section the main window shows and the mailbox
// of cross-section requests (open a sale, edit a sale at the counter, open a
// repair job sheet, show a panic report). One instance per run, owned by the
// application, main thread only. Every assignment announces itself at once,
// so a listener of sectionChanged finds the request fields already filled.
class AppNav : public QObject
{
    Q_OBJECT
public:
    explicit AppNav(QObject* parent = nullptr);
    ~AppNav() override;

    AppSection section() const { return m_section; }
    void setSection(AppSection section);
    std::optional<qint64> posEditSaleId() const { return m_posEditSaleId; }
    void setPosEditSaleId(std::optional<qint64> id);
    std::optional<QJsonObject> posEditDetail() const { return m_posEditDetail; }
    void setPosEditDetail(std::optional<QJsonObject> detail);
    std::optional<QJsonObject> posRepairSeed() const { return m_posRepairSeed; }
    void setPosRepairSeed(std::optional<QJsonObject> seed);
    QString salesDocumentMode() const { return m_salesDocumentMode; }
    void setSalesDocumentMode(const QString& mode);
    std::optional<qint64> salesFocusId() const { return m_salesFocusId; }
    void setSalesFocusId(std::optional<qint64> id);
    std::optional<qint64> repairFocusId() const { return m_repairFocusId; }
    void setRepairFocusId(std::optional<qint64> id);
    RepairHubPane repairHub() const { return m_repairHub; }
    void setRepairHub(RepairHubPane pane);
    std::optional<qint64> panicFocusId() const { return m_panicFocusId; }
    void setPanicFocusId(std::optional<qint64> id);

    // Detail first, then the id, then the section.
    void editSaleInPOS(qint64 id, const QJsonObject& detail);
    void openSale(qint64 id);
    void openRepairJob(qint64 id);
    // Goes to the repair section's panic pane, not to the panic section.
    void openPanicReport(qint64 id);

Q_SIGNALS:
    // Fired on every assignment, also of the same section, so that a
    // request to the section already shown is still carried out.
    void sectionChanged();
    void posEditSaleIdChanged();
    void posEditDetailChanged();
    void posRepairSeedChanged();
    void salesDocumentModeChanged();
    void salesFocusIdChanged();
    void repairFocusIdChanged();
    void repairHubChanged();
    void panicFocusIdChanged();

private:
    AppSection m_section;
    std::optional<qint64> m_posEditSaleId;
    std::optional<QJsonObject> m_posEditDetail;
    std::optional<QJsonObject> m_posRepairSeed;
    QString m_salesDocumentMode = QStringLiteral("sales");
    std::optional<qint64> m_salesFocusId;
    std::optional<qint64> m_repairFocusId;
    RepairHubPane m_repairHub = RepairHubPane::jobs;
    std::optional<qint64> m_panicFocusId;
};
