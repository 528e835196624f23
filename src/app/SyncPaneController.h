#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

class PendingSyncModel;
class SyncEngine;

// The logic of the sync pane: the status banner, the counters, the sync
// button and the two lists of pending documents with their retry and
// discard actions. Reads SyncEngine::shared() and the local store; main
// thread.
class SyncPaneController : public QObject
{
    Q_OBJECT
public:
    explicit SyncPaneController(QObject* parent = nullptr);
    ~SyncPaneController() override;

    PendingSyncModel* serverItems() const { return m_server; }
    PendingSyncModel* fiscalItems() const { return m_fiscal; }
    int itemCount() const;

    bool working() const;
    QColor dotColor() const;
    QString phaseHint() const;
    QString statusText() const;
    // The engine's status as the pane and the account menu say it: nothing
    // left to send is not "Al día" while `toReview` documents wait for the user.
    static QString statusLine(int toReview);
    QString syncButtonLabel() const;
    bool syncButtonEnabled() const;
    bool isOnline() const;
    qint64 productCount() const;
    qint64 contactCount() const;
    qint64 pendingOutbox() const;

    // No system keyring answered: the vault key lies in the owner-only file
    // beside the access token, so the local copy is not protected by a key
    // on this computer. The pane says so, calmly, for as long as it is true.
    bool keyBesideTheData() const;
    // Replaces where that is read (the program's secret store); for tests.
    void setKeyBesideTheDataCheck(std::function<bool()> check);

    static QColor statusTint(const QString& status);
    static QString kindIcon(const QString& kind);

public Q_SLOTS:
    // Re-reads the pending documents from the store.
    void reload();
    void syncNow();
    // Acts on the item with this list id ("out-…" or "fis-…"); unknown ids
    // are ignored.
    void retry(const QString& itemId);
    void discard(const QString& itemId);

Q_SIGNALS:
    // Anything shown changed: engine state or the lists.
    void changed();

private:
    PendingSyncModel* m_server = nullptr;
    PendingSyncModel* m_fiscal = nullptr;
    std::function<bool()> m_keyBesideTheData;
};
