#pragma once

#include "repair/RepairJob.h"
#include "repair/RepairListRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class AppNav;
class AuthSession;
class RepairVM;

// The repair hub's screen state and rules, apart from its widgets: the
// filters, how many rows show, the outbox sync states, which editor is open,
// the counters, the texts of the list's states, reloads and the focus
// requests of other sections. Lives as long as the hub screen (a new one,
// with fresh filters, each time the section is shown). Main thread.
class RepairListController : public QObject
{
    Q_OBJECT
public:
    RepairListController(RepairVM& vm, AuthSession& session, AppNav& nav, QObject* parent = nullptr);
    ~RepairListController() override;

    static constexpr int pageStep = 80;
    static const QStringList panicPermissions;
    static const QStringList createPermissions;

    RepairVM& vm() const { return m_vm; }
    AuthSession& session() const { return m_session; }
    AppNav& nav() const { return m_nav; }

    // ---- filters and the visible list ----
    const RepairFilters& filters() const { return m_filters; }
    void setFilters(const RepairFilters& filters);
    int activeFilterCount() const { return m_filters.activeCount(); }
    QList<RepairJob> filteredRows() const;
    // The first visibleLimit() rows of filteredRows().
    QList<RepairJob> visibleRows() const;
    int visibleLimit() const { return m_visibleLimit; }
    bool canLoadMore() const;
    void loadMore();
    // "<filtered> de <loaded> hojas".
    QString subtitle() const;

    // ---- classification of one row ----
    QString stage(const RepairJob& job) const { return RepairListRules::stage(job); }
    bool hasInvoice(const RepairJob& job) const { return RepairListRules::hasInvoice(job); }
    RepairSyncState syncState(const RepairJob& job) const;
    const QHash<qint64, RepairSyncState>& cachedSyncStates() const { return m_syncStates; }
    void refreshSyncStates();

    // ---- counters ----
    enum class Tile { waiting, completed, delivered, linked, unlinked, synced, pending, error };
    static QList<Tile> repairTiles();
    static QList<Tile> syncTiles();
    static QString tileTitle(Tile tile);
    static QString tileSymbol(Tile tile);
    // Counted over every loaded row, whatever the filters.
    int tileCount(Tile tile) const;
    bool tileSelected(Tile tile) const;
    QString tileToolTip(Tile tile) const;
    // Sets the tile's filter, or clears it when it already holds the tile's value.
    void toggleTile(Tile tile);

    // ---- list area ----
    enum class ListState { loading, empty, rows };
    ListState listState() const;
    QString emptyHeadline() const;
    QString emptyDetail() const;

    // ---- panes and editors ----
    bool canPanic() const;
    bool canCreate() const;
    bool showsPanic() const;
    bool showEditor() const { return m_showEditor; }
    void setShowEditor(bool show);
    const std::optional<RepairJob>& editingJob() const { return m_editingJob; }
    void setEditingJob(std::optional<RepairJob> job);
    // The wizard's onDone: closes it and reloads.
    void editorDone();
    // How the label of the sheet the wizard saved printed: empty after
    // paper, where a PDF went, else why not (`printNoticeFailed`). Cleared
    // when the wizard opens again.
    const QString& printNotice() const { return m_printNotice; }
    bool printNoticeFailed() const { return m_printNoticeFailed; }
    void setPrintNotice(const QString& text, bool failed);
    // The edit sheet's onSaved: the saved job sheet becomes the selection.
    void editSaved(const QJsonObject& raw);

    // ---- work ----
    // The screen came up: sync states, then a reload.
    QCoro::Task<> appeared();
    // A reload that nobody waits for (refresh button, Return in the search,
    // the wizard closing, coming back online).
    void reload();
    // Opens a row of the list (a click).
    void open(const RepairJob& job);

Q_SIGNALS:
    // Any of the screen's values changed (filters, limit, panes, states).
    void changed();

private:
    void vmChanged();
    void focusIdChanged();
    void openFocusedJob();

    RepairVM& m_vm;
    AuthSession& m_session;
    AppNav& m_nav;
    RepairFilters m_filters;
    int m_visibleLimit = pageStep;
    QHash<qint64, RepairSyncState> m_syncStates;
    bool m_showEditor = false;
    QString m_printNotice;
    bool m_printNoticeFailed = false;
    std::optional<RepairJob> m_editingJob;
    qsizetype m_seenRowCount = 0;
    std::optional<qint64> m_seenFocusId;
};
