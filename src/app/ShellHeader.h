#pragma once

#include <QList>
#include <QWidget>

class MainShellController;
class QHBoxLayout;
class QLabel;
class QToolButton;
class ElidedLabel;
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
    QList<QToolButton*> tabButtons() const;
    // 0 (roomy) to 3 (densest): how tightly the tabs are set to fit the width.
    int density() const { return m_density; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeChipMargins();
    static constexpr int kDensityLevels = 4;

    void rebuildTabs();
    void refreshChips();
    // Styles the tabs for a density; returns the width they then take.
    int styleTabs(int level);
    void applyDensity();
    // The location chip with its name, or as its symbol alone where the
    // tabs would not fit beside the name.
    void setLocationCompact(bool compact);
    // The branch's name cut to a chip `width` wide (whole at its own width).
    void fitLocationName(int width);
    // The user chip with or without the user's name beside the avatar.
    void setUserNameShown(bool shown);
    // Below this the chip shows its symbol alone: a few letters of the name
    // beside it no longer tell one branch from another.
    static constexpr int kShortestLocationChip = 96;

    MainShellController& m_controller;
    QHBoxLayout* m_tabs = nullptr;
    QToolButton* m_locationChip = nullptr;
    QToolButton* m_userChip = nullptr;
    UserAvatar* m_avatar = nullptr;
    ElidedLabel* m_userName = nullptr;
    QLabel* m_chevron = nullptr;
    QLabel* m_wordmark = nullptr;
    int m_markIconWidth = 0;
    QList<int> m_levelWidths;
    int m_density = -1;
    QString m_locationName;
    int m_locationWide = 28;
    bool m_locationCompact = false;
};
