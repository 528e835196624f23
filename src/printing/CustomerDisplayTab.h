#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class CustomerDisplaySettings;
class QGridLayout;
class QLabel;
class QWidget;

// The print station's customer display tab: turns the display on, edits the
// greeting and the advertisement interval, adds and removes advertisement
// pictures and videos, and brings the display window up. Every change is
// stored by the display settings themselves. Main thread.
class CustomerDisplayTab : public QWidget
{
    Q_OBJECT

public:
    // `settings` must outlive the tab; the program passes the shared one.
    explicit CustomerDisplayTab(CustomerDisplaySettings& settings, QWidget* parent = nullptr);
    ~CustomerDisplayTab() override;

    // Tests answer the next file picker with these files (empty: cancelled).
    static void setNextPick(const QStringList& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToggleTile();
    QWidget* buildWelcomeCard();
    QWidget* buildIntervalCard();
    QWidget* buildAdsCard();
    QWidget* buildCell(const QString& path);
    void pickAds();
    void rebuildGrid();
    void layOutGrid();

    CustomerDisplaySettings& m_settings;
    QWidget* m_empty = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QList<QWidget*> m_cells;
    int m_columns = 0;
    static std::optional<QStringList> s_nextPick;
};
