#pragma once

#include <QWidget>

class MainShellController;

// The account menu (a popup under the user chip): who is signed in, the
// network and sync state, the background history, theme, language and
// header colour, print settings, the sync pane, the data reset and sign-out.
class AccountPopover : public QWidget
{
    Q_OBJECT
public:
    explicit AccountPopover(MainShellController& controller, QWidget* parent = nullptr);
    ~AccountPopover() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    // Rebuilds now, or once a list the user opened here is closed.
    void requestRebuild();

    MainShellController& m_controller;
    bool m_rebuildPending = false;
};
