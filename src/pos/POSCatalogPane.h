#pragma once

#include "pos/POSPanel.h"

#include <QPointer>
#include <QStringList>

class CounterController;
class POSCatalogModel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListView;
class QScrollArea;

// The catalogue pane of the counter: its header with the product count and
// the refresh note, the detected device's banner and parts chips, the
// category chips, the product grid, and the loading and empty cards over
// it. Reads and writes the counter's controller (which outlives it); the
// screen hears from it only when the scan field should take the keyboard.
class POSCatalogPane : public POSPanel
{
    Q_OBJECT

public:
    explicit POSCatalogPane(CounterController& pos, QWidget* parent = nullptr);

    // Shows the controller's visible catalogue, chips and cards.
    void refresh();
    // Smaller tiles on a narrow counter.
    void setCompact(bool compact);
    // Down from the scan field: the first tile takes the keyboard. False
    // (nothing done) when the grid is empty.
    bool enterGrid();
    // The area of the grid, under which the screen's banner sits.
    QWidget* gridArea() const;

Q_SIGNALS:
    // A tile was added to the cart, or Escape left the grid.
    void scanFieldWanted();
    // The grid's area changed size: what sits over it moves along.
    void gridAreaResized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshChips();
    void placeCards();

    QPointer<CounterController> m_pos;
    QLabel* m_catalogCount = nullptr;
    QWidget* m_loadingInline = nullptr;
    QWidget* m_deviceBanner = nullptr;
    QLabel* m_deviceTitle = nullptr;
    QScrollArea* m_partsRow = nullptr;
    QHBoxLayout* m_partsLayout = nullptr;
    QScrollArea* m_categoryRow = nullptr;
    QHBoxLayout* m_categoryLayout = nullptr;
    QString m_shownChips;
    QWidget* m_gridArea = nullptr;
    QListView* m_grid = nullptr;
    POSCatalogModel* m_catalogModel = nullptr;
    QFrame* m_loadingCard = nullptr;
    QFrame* m_emptyCard = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
};
