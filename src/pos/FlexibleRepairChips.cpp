/*
 * Shows a grid of cards, one per checklist item, and lets the user pick a state for each. The
 * items and the map of states are the whole model: setItems, setStates and choose change them and
 * then call rebuild(), which throws all cards away and draws them again. A click runs through
 * choose(), which stores the state, redraws and then emits stateChosen. Resizing redraws only when
 * the number of columns changes.
 */
#include "FlexibleRepairChips.h"

#include "ui/POSChrome.h"
#include "ui/Icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
// Any state other than "yes" and "no" gets the palette's muted text colour, which also covers
// values unknown here.
QColor stateColor(const QString& state, const QPalette& palette)
{
    if (state == QStringLiteral("yes"))
        return QColor(40, 160, 80);
    if (state == QStringLiteral("no"))
        return QColor(210, 50, 50);
    return palette.color(QPalette::PlaceholderText);
}
} // namespace

FlexibleRepairChips::FlexibleRepairChips(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("repairChips"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(9);
}

void FlexibleRepairChips::setItems(const QStringList& items)
{
    if (items == m_items)
        return;
    m_items = items;
    rebuild();
}

void FlexibleRepairChips::setStates(const QMap<QString, QString>& states)
{
    // A caller that answers stateChosen by handing the same map back stops here, so the click does
    // not cause a second rebuild.
    if (states == m_states)
        return;
    m_states = states;
    rebuild();
}

QString FlexibleRepairChips::stateOf(const QString& item) const
{
    return m_states.value(item, QStringLiteral("not_applicable"));
}

// The map is updated before the signal, so a slot that reads states() or stateOf() already finds
// the new value.
void FlexibleRepairChips::choose(const QString& item, const QString& value)
{
    m_states.insert(item, value);
    rebuild();
    Q_EMIT stateChosen(item, value);
}

void FlexibleRepairChips::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A row of n cards at least 250 wide needs n - 1 gaps of 9, hence the 9 added to both sides. A
    // width of 509 gives 518 / 259 = 2 columns, 508 gives 1. rebuild() must use the same formula.
    const int columns = std::max(1, (event->size().width() + 9) / (250 + 9));
    if (columns != m_columns)
        rebuild();
}

void FlexibleRepairChips::rebuild()
{
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        // A clicked button may be the one going away: delete it later.
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old card is hidden at once to keep it from
            // showing beside the new ones.
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout item does not delete its widget, which is why the two are handled
        // separately.
        delete item;
    }
    m_columns = std::max(1, (width() + 9) / (250 + 9));
    const bool dark = POSChrome::isDark();
    struct Button {
        QString title;
        QString icon;
        QString value;
    };
    // These values are stored in the map and emitted, so they must match the strings in
    // stateColor() and stateOf().
    const Button buttons[] = {{QStringLiteral("Bueno"), QStringLiteral("checkmark"), QStringLiteral("yes")},
                              {QStringLiteral("Dañado"), QStringLiteral("exclamationmark"), QStringLiteral("no")},
                              {QStringLiteral("N/A"), QStringLiteral("minus"), QStringLiteral("not_applicable")}};
    for (int i = 0; i < m_items.size(); ++i) {
        const QString item = m_items[i];
        const QString state = stateOf(item);
        const QColor colour = stateColor(state, palette());
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("checkCard"));
        card->setAccessibleName(item);
        QColor outline = colour;
        outline.setAlphaF(state == QStringLiteral("not_applicable") ? 0.18f : 0.42f);
        // The object name keeps the border off the labels inside, since QLabel is a QFrame too.
        card->setStyleSheet(QStringLiteral("QFrame#checkCard{background:%1;border:1px solid %2;border-radius:10px;}")
                                .arg(POSChrome::css(POSChrome::tileFill(dark)), POSChrome::css(outline)));
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(11, 11, 11, 11);
        v->setSpacing(9);
        auto* top = new QHBoxLayout;
        top->setSpacing(7);
        auto* dot = new QLabel(card);
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(POSChrome::css(colour)));
        top->addWidget(dot);
        auto* name = new QLabel(item, card);
        name->setWordWrap(true);
        QFont nf = name->font();
        nf.setWeight(QFont::DemiBold);
        name->setFont(nf);
        top->addWidget(name, 1);
        v->addLayout(top);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (const Button& b : buttons) {
            const bool active = b.value == state;
            const QColor c = stateColor(b.value, palette());
            QColor tint = c;
            tint.setAlphaF(dark ? 0.12f : 0.07f);
            auto* button = new QPushButton(b.title, card);
            button->setObjectName(QStringLiteral("state_") + b.value);
            button->setAutoDefault(false);
            button->setCheckable(true);
            button->setChecked(active);
            button->setIcon(QIcon(Icons::tinted(b.icon, 11, active ? QColor(Qt::white) : c, 2.0)));
            button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border-radius:7px;padding:7px 4px;"
                                                 "font-size:11px;font-weight:600;border:none;}")
                                      .arg(POSChrome::css(active ? c : tint), active ? QStringLiteral("white") : POSChrome::css(c)));
            const QString value = b.value;
            // Item and value are captured by copy, as the click comes long after this loop has
            // ended.
            connect(button, &QPushButton::clicked, this, [this, item, value] { choose(item, value); });
            row->addWidget(button, 1);
        }
        v->addLayout(row);
        // Cards fill row by row: with 3 columns, index 5 lands in row 1, column 2.
        m_grid->addWidget(card, i / m_columns, i % m_columns);
    }
}
