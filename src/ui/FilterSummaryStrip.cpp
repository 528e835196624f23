/*
 * Shows three amounts side by side, each in a card with a small caption above it. The constructor
 * builds the cards through addCard and keeps only the amount labels, which setAmounts fills and
 * recolour tints. The texts live in those labels alone: totalText, paidText and dueText read back
 * what is displayed, not the numbers passed in.
 */
#include "FilterSummaryStrip.h"

#include "core/DisplayFormat.h"

#include "FilterCard.h"
#include "OrbelSurface.h"
#include "ToneColours.h"
#include "ui/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Builds one card, appends it to the row and returns its amount label, still empty. The object
// name lets that label be found among the strip's children. The caption needs no later access, so
// it is not returned.
QLabel* addCard(QHBoxLayout* row, QWidget* parent, const QString& label, const char* name)
{
    auto* card = new FilterCard(10, false, parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    auto* caption = new QLabel(label, card);
    QFont cf = caption->font();
    cf.setPixelSize(9);
    cf.setBold(true);
    caption->setFont(cf);
    // Using a palette role instead of a fixed colour lets the caption follow scheme changes
    // without help from recolour.
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    auto* amount = new QLabel(card);
    amount->setObjectName(QString::fromLatin1(name));
    QFont af = amount->font();
    af.setPixelSize(13);
    af.setBold(true);
    amount->setFont(af);
    column->addWidget(amount);
    // Equal stretch shares spare width evenly between the cards.
    row->addWidget(card, 1);
    return amount;
}

} // namespace

FilterSummaryStrip::FilterSummaryStrip(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_total = addCard(row, this, L10n::t(QStringLiteral("sum.total")), "totalAmount");
    m_paid = addCard(row, this, L10n::t(QStringLiteral("sum.paid")), "paidAmount");
    m_due = addCard(row, this, L10n::t(QStringLiteral("sum.due")), "dueAmount");
    // Needs all three labels, so it runs after the last addCard.
    recolour();
    setAmounts(0, 0, 0);
}

void FilterSummaryStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // recolour sets palettes on the labels, not on the strip, so it does not bring this event back
    // here.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void FilterSummaryStrip::recolour()
{
    const bool dark = OrbelSurface::isDark(this);
    const std::pair<QLabel*, QColor> amounts[] = {{m_total, ToneColours::accentText(dark)},
                                                  {m_paid, ToneColours::positive(dark)},
                                                  {m_due, ToneColours::caution(dark)}};
    for (const auto& [label, colour] : amounts) {
        // Starts from the label's own palette so that only the text colour is replaced.
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    }
}

QString FilterSummaryStrip::money(double amount)
{
    return DisplayFormat::money(amount);
}

void FilterSummaryStrip::setAmounts(double total, double paid, double due, std::array<qsizetype, 3> missing)
{
    // The order of `missing` is fixed: index 0 belongs to total, 1 to paid and 2 to due. The
    // default of zeros means no record was left out.
    m_total->setText(DisplayFormat::moneyLeavingOut(total, missing[0]));
    m_paid->setText(DisplayFormat::moneyLeavingOut(paid, missing[1]));
    m_due->setText(DisplayFormat::moneyLeavingOut(due, missing[2]));
}

QString FilterSummaryStrip::totalText() const
{
    return m_total->text();
}

QString FilterSummaryStrip::paidText() const
{
    return m_paid->text();
}

QString FilterSummaryStrip::dueText() const
{
    return m_due->text();
}
