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

    // Before the program quits: an open store whose file was removed is
    // written back now, and when that cannot be done the user is told what
    // would be lost and chooses to try again, keep the program open (false)
    // or close and lose it. True when the program may quit.
    static bool mayQuit(QWidget* parent);

private:
    void look();

    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};
