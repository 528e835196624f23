#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// Says, above every section, that the data folder was removed while the
// program runs, and what to do so that nothing is lost: the open database is
// written back when the program quits. Looks every few seconds.
class StoreGoneBanner : public QWidget
{
    Q_OBJECT
public:
    explicit StoreGoneBanner(QWidget* parent = nullptr);

    static constexpr int lookEveryMs = 3000;

private:
    void look();

    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};
