/*
 * Holds the price group rows, the create form's text and flags, and the coroutines that talk to
 * the server. The view starts actions through the methods and reads the getters again on
 * changed().
 */
#pragma once

#include "catalog/CatalogRow.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

class AuthSession;
class QJsonObject;

// The server's selling-price groups: listed and created online only.
// Main thread; no widgets.
class SellingPriceGroupController : public QObject
{
    Q_OBJECT
public:
    explicit SellingPriceGroupController(AuthSession& session, QObject* parent = nullptr);

    const QList<CatalogRow>& rows() const { return m_rows; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const std::optional<QString>& note() const { return m_note; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool showCreate() const { return m_showCreate; }

    // Written directly by the form, which must then emit changed() itself so that canCreate() is
    // read again.
    QString name;

    static std::optional<CatalogRow> readRow(const QJsonObject& item);
    bool canCreate() const;
    void startCreate();
    void closeCreate();
    QCoro::Task<> load();
    // True when the group was created (the form then closes).
    QCoro::Task<bool> create();

Q_SIGNALS:
    void changed();

private:
    AuthSession& m_session;
    QList<CatalogRow> m_rows;
    std::optional<QString> m_loadError;
    std::optional<QString> m_note;
    // True from the start, so a view built before the first load shows it as pending, not as an
    // empty list.
    bool m_loading = true;
    bool m_busy = false;
    bool m_showCreate = false;
};
