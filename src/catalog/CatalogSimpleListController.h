#pragma once

#include "catalog/CatalogRow.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;

// One simple catalogue list of the server (units, categories, brands or
// warranties): read whole, created, changed and deleted online only, read
// again after every change. Main thread; no widgets.
class CatalogSimpleListController : public QObject
{
    Q_OBJECT
public:
    CatalogSimpleListController(AuthSession& session, CatalogKind kind, QObject* parent = nullptr);

    // ---- the kind's texts ----
    static QString path(CatalogKind kind);
    static QString title(CatalogKind kind);
    static QString singular(CatalogKind kind);
    static QString subtitle(CatalogKind kind);
    static QString sheetIcon(CatalogKind kind);
    CatalogKind kind() const { return m_kind; }

    // ---- state ----
    const QList<CatalogRow>& rows() const { return m_rows; }
    bool loaded() const { return m_loaded; }
    // Why the last read failed; none after a read that worked.
    const std::optional<QString>& loadError() const { return m_loadError; }
    const std::optional<QString>& note() const { return m_note; }
    bool busy() const { return m_busy; }
    const std::optional<CatalogRow>& selected() const { return m_selected; }
    std::optional<qint64> editingId() const { return m_editingId; }
    bool showEditor() const { return m_showEditor; }
    const QSet<qint64>& expandedCategoryIds() const { return m_expanded; }

    // The form.
    QString name;
    QString description;
    int duration = 3;
    QString durationType = QStringLiteral("days");
    qint64 parentId = 0;
    bool allowDecimal = false;
    QString shortName;
    QString shortCode;

    // ---- operations ----
    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> remove();
    void clearForm();
    void fillFromSelection();
    // The header's "Nuevo …": a clear form in the sheet.
    void startNew();
    // A row tapped: selected, copied into the form, the sheet opened.
    void open(const CatalogRow& row);
    void closeEditor();
    void toggleExpanded(qint64 categoryId);
    // Save is offered while idle and with a name that is not blank.
    bool canSave() const;

    // ---- rules ----
    static CatalogRow mapRow(qint64 id, const QJsonObject& row, qint64 parent);
    // The rows of a list reply, each sub-category right after its parent.
    static QList<CatalogRow> readRows(const QJsonObject& reply);
    static QString displayName(const QString& name);
    QJsonObject bodyPayload(const QString& trimmedName) const;
    QString detailText(const CatalogRow& row) const;
    static QString commentText(const QString& description);
    QList<CatalogRow> rootCategories() const;
    QList<CatalogRow> children(qint64 id) const;
    // The parent choices: top-level rows other than the one being edited.
    QList<CatalogRow> parentChoices() const;

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> token() const;
    // How the list is read (and where a new record is looked for).
    QMap<QString, QString> listQuery() const;

    AuthSession& m_session;
    CatalogKind m_kind;
    QList<CatalogRow> m_rows;
    bool m_loaded = false;
    std::optional<QString> m_loadError;
    std::optional<QString> m_note;
    bool m_busy = false;
    std::optional<CatalogRow> m_selected;
    std::optional<qint64> m_editingId;
    bool m_showEditor = false;
    QSet<qint64> m_expanded;
};
