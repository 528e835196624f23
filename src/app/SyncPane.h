#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class AppNav;
class SyncPaneController;
class PendingSyncModel;

// The sync section: the engine's counters and state, the sync button and
// the pending documents of this computer in two groups, each with its
// reason, the suggested solution and the retry and discard actions.
class SyncPane : public QWidget
{
    Q_OBJECT
public:
    // With `nav`, a refused sale edit offers to open its sale.
    explicit SyncPane(QWidget* parent = nullptr, AppNav* nav = nullptr);
    ~SyncPane() override;

    SyncPaneController* controller() const { return m_controller; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Metric
    {
        QLabel* icon = nullptr;
        QLabel* value = nullptr;
    };
    struct Section
    {
        PendingSyncModel* model = nullptr;
        QLabel* badge = nullptr;
        QVBoxLayout* rows = nullptr;
        QString emptyText;
    };

    void refresh();
    void rebuildSection(Section& section);
    // Asks before a write that nothing can look for goes again.
    void confirmSendAgain(const QString& itemId, const QString& check);
    void restyle();
    QWidget* card(QWidget* parent) const;
    Metric addMetric(class QGridLayout* grid, int column, const QString& title);
    Section makeSection(QVBoxLayout* column, const QString& title, const QString& subtitle, const QString& empty,
                        PendingSyncModel* model);
    QWidget* makeRow(const QModelIndex& index, QWidget* parent);

    SyncPaneController* m_controller = nullptr;
    AppNav* m_nav = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_syncButton = nullptr;
    Metric m_products;
    Metric m_contacts;
    Metric m_pending;
    Metric m_network;
    QLabel* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    QProgressBar* m_working = nullptr;
    QWidget* m_keyNotice = nullptr;
    Section m_serverSection;
    Section m_fiscalSection;
};
