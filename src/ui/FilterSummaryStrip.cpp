#include "FilterSummaryStrip.h"

#include "FilterCard.h"
#include "OrbelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* addCard(QHBoxLayout* row, QWidget* parent, const QString& label, const QColor& color, const char* name)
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
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    auto* amount = new QLabel(card);
    amount->setObjectName(QString::fromLatin1(name));
    QFont af = amount->font();
    af.setPixelSize(13);
    af.setBold(true);
    amount->setFont(af);
    QPalette pal = amount->palette();
    pal.setColor(QPalette::WindowText, color);
    amount->setPalette(pal);
    column->addWidget(amount);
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
    m_total = addCard(row, this, QStringLiteral("TOTAL"), OrbelSurface::accent(), "totalAmount");
    m_paid = addCard(row, this, QStringLiteral("PAGADO"), QColor(52, 168, 83), "paidAmount");
    m_due = addCard(row, this, QStringLiteral("PENDIENTE"), QColor(230, 126, 34), "dueAmount");
    setAmounts(0, 0, 0);
}

QString FilterSummaryStrip::money(double amount)
{
    return QString::asprintf("$%.2f", amount);
}

void FilterSummaryStrip::setAmounts(double total, double paid, double due)
{
    m_total->setText(money(total));
    m_paid->setText(money(paid));
    m_due->setText(money(due));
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
