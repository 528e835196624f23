#pragma once

#include <QWidget>

class MainShellController;
class QHBoxLayout;
class QLabel;
class QToolButton;
class UserAvatar;

// The top of the main window: the mark, the section tabs, the location chip
// (counter only, with locations) and the user chip that opens the account
// menu.
class ShellHeader : public QWidget
{
    Q_OBJECT
public:
    explicit ShellHeader(MainShellController& controller, QWidget* parent = nullptr);
    ~ShellHeader() override;

    QToolButton* locationChip() const { return m_locationChip; }
    QToolButton* userChip() const { return m_userChip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildTabs();
    void refreshChips();

    MainShellController& m_controller;
    QHBoxLayout* m_tabs = nullptr;
    QToolButton* m_locationChip = nullptr;
    QToolButton* m_userChip = nullptr;
    UserAvatar* m_avatar = nullptr;
    QLabel* m_userName = nullptr;
    QLabel* m_chevron = nullptr;
};
