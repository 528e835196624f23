#pragma once

#include "ui/OrbelSheet.h"

class QLabel;
class QVBoxLayout;

// The frame of the job sheet page's small sheets (status, comment): a
// header with the symbol on a tile, the title and the subtitle, then the
// content 18 points in, its parts 14 apart, 560 points wide, and a red
// error line at the top of the content.
class RepairActionSheet : public OrbelSheet
{
    Q_OBJECT
public:
    RepairActionSheet(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return m_content; }
    // The error line: hidden when empty.
    void setError(const QString& text);
    QString errorText() const;
    QString titleText() const;

private:
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    QVBoxLayout* m_content = nullptr;
};
