#pragma once

#include <QWidget>

class MainShellController;

// The location list (a popup under the location chip): the business's
// locations with the active one marked; choosing one switches the counter.
class LocationPopover : public QWidget
{
    Q_OBJECT
public:
    explicit LocationPopover(MainShellController& controller, QWidget* parent = nullptr);
    ~LocationPopover() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    MainShellController& m_controller;
};
