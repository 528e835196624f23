#pragma once

#include <QWidget>

class HelpController;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

// The Help window's content: the search field and the article list on the
// left, the chosen article (or the empty state) on the right.
class HelpOrbelView : public QWidget
{
    Q_OBJECT
public:
    explicit HelpOrbelView(const QString& query, QWidget* parent = nullptr);
    ~HelpOrbelView() override;

    HelpController* controller() const { return m_controller; }

private:
    void rebuildList();
    void showCurrent();
    void retranslate();

    HelpController* m_controller = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_siteButton = nullptr;
    QLabel* m_emptyTitle = nullptr;
    bool m_rebuilding = false;
};
