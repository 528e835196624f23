#pragma once

#include "ReportModel.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QThreadPool;

// The state of the reports hub: the catalogue (stored copy first, then the
// server's), the selected report and its table for a date range. Every
// server reply is kept as a snapshot in the account's key/value table and
// shown again without a connection; "sales_rep" can be built from this
// computer's own sales. Reply decoding, parsing, snapshot reads and writes
// and the local fallback run on a worker thread; only finished tables reach
// the main thread. Main thread; the hub screen owns one for as long as it is
// shown. Nothing here throws: failures become catalogError or dataError.
class ReportsController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loadingCatalog READ loadingCatalog NOTIFY flagsChanged)
    Q_PROPERTY(bool loadingData READ loadingData NOTIFY flagsChanged)
    Q_PROPERTY(bool showingCachedData READ showingCachedData NOTIFY flagsChanged)
    Q_PROPERTY(QDateTime from READ from WRITE setFrom NOTIFY rangeChanged)
    Q_PROPERTY(QDateTime to READ to WRITE setTo NOTIFY rangeChanged)

public:
    explicit ReportsController(QObject* parent = nullptr);
    // Aborts the server requests of loads still under way: the screen is
    // rebuilt on every section switch, and a year of rows is not fetched
    // for a screen that is gone.
    ~ReportsController() override;

    const QList<APIReport>& reports() const { return m_reports; }
    void setReports(const QList<APIReport>& reports);
    const std::optional<APIReport>& selected() const { return m_selected; }
    void setSelected(const std::optional<APIReport>& report);
    const ReportTable& table() const { return m_table; }
    const std::optional<QString>& catalogError() const { return m_catalogError; }
    const std::optional<QString>& dataError() const { return m_dataError; }
    // Why the stored figures stand although the server answered: its
    // refusal inside a 2xx, or a reply that could not be read.
    const std::optional<QString>& keptReason() const { return m_keptReason; }
    bool loadingCatalog() const { return m_loadingCatalog; }
    bool loadingData() const { return m_loadingData; }
    bool showingCachedData() const { return m_showingCachedData; }
    const std::optional<QDateTime>& lastUpdated() const { return m_lastUpdated; }
    QDateTime from() const { return m_from; }
    void setFrom(const QDateTime& from);
    QDateTime to() const { return m_to; }
    void setTo(const QDateTime& to);
    // The range the last load asked for: that of the figures on screen,
    // whatever the date fields hold until "Actualizar" (invalid before any).
    QDateTime loadedFrom() const { return m_loadedFrom; }
    QDateTime loadedTo() const { return m_loadedTo; }

    // The report the catalogue selects first instead of its first entry,
    // when it lists it: the one a screen built again showed.
    void preferReport(const QString& id) { m_preferredId = id; }

    // The stored catalogue while the list is empty, then the server's; picks
    // and loads the first report (or the preferred one) when none is selected.
    QCoro::Task<> loadCatalog(std::optional<QString> token);
    // The selected report for the range: its snapshot at once, then the
    // server's reply when a token and a connection are at hand, else the
    // snapshot or the local fallback. Overlapping loads: only the latest,
    // while its report is still selected, changes what is shown.
    QCoro::Task<> loadData(std::optional<QString> token);
    // Keeps the reports the user may see (`canAny` answers for a list of
    // permission names); moves the selection to the first kept report when
    // its own report goes. Changes nothing when the list stays the same.
    void filterReportsByPermission(const std::function<bool(const QStringList&)>& canAny);

    // The "yyyy-MM-dd" query of a load for the range.
    static QMap<QString, QString> rangeQuery(const QDateTime& from, const QDateTime& to);

    // The one thread that decodes, parses and stores reports beside the
    // screens.
    static QThreadPool& workQueue();
    // Blocks until that thread runs nothing. Called as the application ends,
    // before the program's statics go.
    static void finishBackgroundWork();

Q_SIGNALS:
    void reportsChanged();
    void selectedChanged();
    void tableChanged();
    void errorsChanged();
    void flagsChanged();
    void lastUpdatedChanged();
    void rangeChanged();

private:
    APIReport firstChoice() const;

    void setTable(const ReportTable& table);
    void setCatalogError(const std::optional<QString>& message);
    void setDataError(const std::optional<QString>& message);
    void setKeptReason(const std::optional<QString>& message);
    void setLoadingCatalog(bool on);
    void setLoadingData(bool on);
    void setShowingCachedData(bool on);
    void setLastUpdated(const std::optional<QDateTime>& when);

    QList<APIReport> m_reports;
    std::optional<APIReport> m_selected;
    QString m_preferredId;
    ReportTable m_table;
    std::optional<QString> m_catalogError;
    std::optional<QString> m_dataError;
    std::optional<QString> m_keptReason;
    bool m_loadingCatalog = false;
    bool m_loadingData = false;
    bool m_showingCachedData = false;
    std::optional<QDateTime> m_lastUpdated;
    QDateTime m_from;
    QDateTime m_to;
    QDateTime m_loadedFrom;
    QDateTime m_loadedTo;
    // Each load takes the next number; only the latest applies its results.
    quint64 m_generation = 0;
    // The report whose data `m_table` holds.
    QString m_shownReportId;
    QString m_shownRange;
};
