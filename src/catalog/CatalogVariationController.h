#pragma once

#include "catalog/CatalogRow.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;
class QJsonObject;

// The server's variation templates (a name and its option values): listed,
// created, changed and deleted online only. Main thread; no widgets.
class CatalogVariationController : public QObject
{
    Q_OBJECT
public:
    explicit CatalogVariationController(AuthSession& session, QObject* parent = nullptr);

    const QList<CatalogRow>& rows() const { return m_rows; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const std::optional<QString>& note() const { return m_note; }
    const std::optional<CatalogRow>& selected() const { return m_selected; }
    std::optional<qint64> editingId() const { return m_editingId; }
    bool showEditor() const { return m_showEditor; }
    bool busy() const { return m_busy; }

    // The editor: the values live as one text, ", " between values.
    QString name;
    QString values;
    QString draftValue;

    static QStringList valueParts(const QString& text);
    // A row of the list reply; none without a usable id.
    static std::optional<CatalogRow> readRow(const QJsonObject& item);
    bool canAddDraft() const;
    bool canSave() const;

    void startNew();
    void select(const CatalogRow& row);
    void closeEditor();
    void addDraftValue();
    void removeValue(const QString& value);
    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> remove();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> token() const;

    AuthSession& m_session;
    QList<CatalogRow> m_rows;
    std::optional<QString> m_loadError;
    std::optional<QString> m_note;
    std::optional<CatalogRow> m_selected;
    std::optional<qint64> m_editingId;
    bool m_showEditor = false;
    bool m_busy = false;
};
