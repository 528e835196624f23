#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QColor>
#include <QString>

class QGridLayout;
class QLabel;
class QLayout;
class QWidget;

// The repair wizard's look, shared by its steps (the editor's own pages and
// the USB exam step): colours in light and dark, chips, titled cards and
// captioned fields.
namespace RepairWizardLook {

QColor background(bool dark);
QColor cardBorder(bool dark);
QColor cardFill(bool dark);
// Card titles and their symbols: the accent, lightened on dark cards.
QColor sectionTitleColour(bool dark);
QColor bannerIconColour(bool dark);
// The colour of an inspection state ("yes", "no", anything else).
QColor inspectionTint(const QString& value, bool dark);
// The fill of a selected inspection chip.
QColor inspectionFill(const QString& value, bool dark);
// The text of an unselected inspection chip.
QColor inspectionInk(const QString& value, bool dark);

// A rounded card with a one-point outline; the colours can follow a state.
class OutlinedCard : public QFrame
{
public:
    explicit OutlinedCard(QWidget* parent = nullptr);
    void setBorder(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_border;
};

// A button painted as a chip: symbol and title in a row (inspection) or a
// column (service type), on a rounded fill with an outline.
class ChipButton : public QAbstractButton
{
public:
    ChipButton(const QString& title, const QString& icon, bool vertical, QWidget* parent);
    void setColours(const QColor& fill, const QColor& border, const QColor& ink);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    bool m_vertical;
    QColor m_fill, m_border, m_ink;
};

// One inspection chip (symbol and title, tinted by its value, filled when
// selected); the caller connects clicked().
QAbstractButton* inspectionChoice(const QString& icon, const QString& title, const QString& value, bool selected,
                                  bool dark, QWidget* parent);

QLabel* captionLabel(const QString& text, QWidget* parent);
// A caption over its control.
QWidget* labelledField(const QString& label, QWidget* control, QWidget* parent);
// A titled card: the symbol and title in the accent colour, a divider, the content.
QWidget* sectionCard(const QString& title, const QString& icon, QLayout* content, QWidget* parent, const char* name);
QGridLayout* fieldGrid(int columns);

} // namespace RepairWizardLook
