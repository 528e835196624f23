#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;
class OrbelPopupHeader;

// The shared look of the products hub's pages: its palette and its four
// controls (primary, ghost and danger buttons, and the sheet header band).
namespace Hub {

QColor pageColor(bool dark);
QColor sidebarColor(bool dark);
QColor panelColor(bool dark);
QColor fieldColor(bool dark);
QColor lineColor(bool dark);
QColor textColor(bool dark);

// Capsule with a symbol and a title on the accent gradient; grey and
// faded while disabled.
QPushButton* primaryButton(const QString& title, const QString& icon, QWidget* parent);
QPushButton* ghostButton(const QString& title, QWidget* parent);
QPushButton* dangerButton(const QString& title, QWidget* parent);
// The tinted header band of a hub sheet: tile, title over subtitle, close.
OrbelPopupHeader* sheetHeader(const QString& title, const QString& subtitle, const QString& icon,
                              std::function<void()> onClose, QWidget* parent);

} // namespace Hub
