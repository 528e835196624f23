/*
 * Styles buttons from palette roles and builds the stepper out of them. The stepper holds no count
 * of its own: a press goes through step(), which reads with m_get, writes with m_set and then
 * calls refresh() to read again, so the label shows what was really stored. Code that changes the
 * count elsewhere must call refresh() itself.
 */
#include "printing/StationControls.h"

#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace StationControls {

namespace {

// Among equally specific rules the later one wins, so their order counts. The last rule names two
// states and therefore outranks both :checked and :disabled.
const QString kStationChoiceStyle = QStringLiteral(
    "QAbstractButton{background:palette(base);color:palette(text);border:1px solid palette(mid);"
    "border-radius:10px;padding:6px 12px;}"
    "QAbstractButton:hover{border-color:palette(highlight);}"
    "QAbstractButton:checked{background:palette(highlight);color:palette(highlighted-text);"
    "border-color:palette(highlight);}"
    "QAbstractButton:disabled{color:palette(placeholder-text);}"
    // Chosen in a pane that is off: still told from the others and read,
    // in the page's grey with the text's own colour and outline, not the
    // accent faded under grey text.
    "QAbstractButton:checked:disabled{background:palette(window);color:palette(text);"
    "border:2px solid palette(text);}");

// The radius is half the minimum height of 34, which makes the ends round.
const QString kStationActionStyle = QStringLiteral(
    "QPushButton{background:palette(highlight);color:palette(highlighted-text);border:none;border-radius:17px;"
    "padding:0 18px;min-height:34px;font-weight:600;}"
    "QPushButton:pressed{background:palette(dark);}");

} // namespace

QAbstractButton* styleChoice(QAbstractButton* button)
{
    button->setStyleSheet(kStationChoiceStyle);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* action(const QString& name, const QString& title, QWidget* parent)
{
    // The parent owns the button; without one, the caller does until it is placed in a widget.
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setStyleSheet(kStationActionStyle + disabledButtonRule(OrbelSurface::isDark(parent)));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Both functions must be callable, and `low` must not exceed `high`, as std::clamp requires. `get`
// already runs during construction, so whatever it reads must be ready by then; `set` waits for a
// press.
Stepper::Stepper(const QString& name, int low, int high, std::function<int()> get, std::function<void(int)> set,
                 const QString& suffix, QWidget* parent)
    : QWidget(parent)
    , m_low(low)
    , m_high(high)
    , m_get(std::move(get))
    , m_set(std::move(set))
    , m_suffix(suffix)
{
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_minus = choice(new QToolButton(this));
    m_minus->setObjectName(name + QStringLiteral("Minus"));
    m_minus->setText(QStringLiteral("\u2212"));
    m_minus->setFixedSize(36, 36);
    m_value = new QLabel(this);
    m_value->setObjectName(name + QStringLiteral("Value"));
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setMinimumWidth(36);
    QFont bold = m_value->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_value->setFont(bold);
    m_plus = choice(new QToolButton(this));
    m_plus->setObjectName(name + QStringLiteral("Plus"));
    m_plus->setText(QStringLiteral("+"));
    m_plus->setFixedSize(36, 36);
    // A sign needs no chip padding: with it the square cuts "−" and "+".
    for (QToolButton* sign : {m_minus, m_plus})
        sign->setStyleSheet(sign->styleSheet() + QStringLiteral("QAbstractButton{padding:0px;}"));
    row->addWidget(m_minus);
    row->addWidget(m_value);
    row->addWidget(m_plus);
    // Takes up the spare width, so the three parts stay together at the leading edge.
    row->addStretch();
    connect(m_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(1); });
    // Comes last because it writes to the label and both buttons, which must exist by now.
    refresh();
}

void Stepper::refresh()
{
    // With a range of 1 to 5 and a stored 9, this shows 5 and disables plus, while the 9 stays
    // stored until a press.
    const int n = std::clamp(m_get(), m_low, m_high);
    m_value->setText(QString::number(n) + m_suffix);
    m_minus->setEnabled(n > m_low);
    m_plus->setEnabled(n < m_high);
}

void Stepper::step(int by)
{
    // The stored count is clamped before the step as well, so a press moves on from the number
    // shown. With 1 to 5 and a stored 9, minus writes 4; clamping only the result would turn 8
    // into 5 and the label would not move.
    m_set(std::clamp(std::clamp(m_get(), m_low, m_high) + by, m_low, m_high));
    refresh();
}

} // namespace StationControls
