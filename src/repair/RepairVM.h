#pragma once

#include "repair/RepairJob.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The repair section's controller: the stored job sheets as a sorted and
// searched list, the selection, and the loading and error state. The list is
// always rebuilt from the local store (ob_taller), so it works offline and
// shows job sheets made here before the server has them. Main thread; the
// shell keeps one for as long as it lives.
class RepairVM : public QObject
{
    Q_OBJECT
public:
    explicit RepairVM(QObject* parent = nullptr);
    ~RepairVM() override;

    static constexpr int listLimit = 250;
    static constexpr int perPage = 50;
    static constexpr int maxPages = 6;

    bool hasLoaded() const { return m_hasLoaded; }
    const QList<RepairJob>& rows() const { return m_rows; }
    const std::optional<RepairJob>& selected() const { return m_selected; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    QString search() const { return m_search; }
    // Only changes the text: the list narrows at the next load.
    void setSearch(const QString& text);

    // Re-reads the store, then (with a token) stores the metadata and up to
    // six pages of job sheets and reads the store again. Never throws.
    QCoro::Task<> load(std::optional<QString> token);
    // Selects `job` at once; online with a token, completes it with the
    // server's detail.
    QCoro::Task<> open(RepairJob job, std::optional<QString> token);
    // A changed job sheet from the detail or the edit sheet: stored, selected,
    // and the list rebuilt around it.
    void replaceSelected(const QJsonObject& raw);
    // Rebuilds `rows` from the store and refreshes the selection.
    void applyLocal(bool keepingSelected);

    // The text rows are ordered by (newest first): "sort_at", else
    // "last_event_at", "updated_at", "created_at", with "T" made a space and
    // "Z" dropped.
    static QString sortKey(const QJsonObject& raw);

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    bool m_hasLoaded = false;
    QList<RepairJob> m_rows;
    std::optional<RepairJob> m_selected;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_search;
    // The sheets the server's answer to m_search named: listed whatever
    // their age, beyond the newest sheets kept for the list.
    QList<qint64> m_searchHits;
};
