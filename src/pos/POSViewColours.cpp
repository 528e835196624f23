// The counter screen's own colours. Each colour mixed for the scheme (a
// tinted icon, a fill, a text set by a style sheet) is set here, when the
// screen is built and again when the scheme changes while it is open, so a
// counter switched to dark looks as one opened in dark.
#include "POSView.h"

#include "pos/CounterController.h"
#include "pos/POSPaymentBar.h"
#include "ui/Icons.h"
#include "ui/POSChrome.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

void POSView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The application's palette follows the scheme; the colours mixed here do not.
    if (event->type() == QEvent::PaletteChange && m_confirmCard && int(POSChrome::isDark()) != m_appliedDark)
        applyColors();
}

void POSView::applyColors()
{
    const bool dark = POSChrome::isDark();
    m_appliedDark = int(dark);
    const QColor line = POSChrome::panelBorder(dark);
    const QColor faint = palette().color(QPalette::PlaceholderText);
    const auto soft = [](QColor tone, float alpha) {
        tone.setAlphaF(alpha);
        return POSChrome::css(tone);
    };
    m_bottomBar->applyColors();

    // The customer and product fields and the cart's head. The panels are
    // the fields' boxes: an edit's own base would show as a lighter
    // rectangle behind the text in the dark look. Its style sheet is set
    // again on each switch, since a widget under a style sheet keeps the
    // palette it was first styled with and would go on writing the old
    // scheme's text colours.
    for (QLineEdit* edit : {m_customerEdit, m_productEdit})
        edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    m_customerIcon->setPixmap(Icons::tinted(QStringLiteral("person.fill"), 14, POSChrome::foreground(POSChrome::teal()), 2.0));
    m_productBarcode->setPixmap(Icons::tinted(QStringLiteral("barcode"), 16, POSChrome::foreground(POSChrome::indigo()), 2.0));
    m_productClear->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 15, faint, 2.0)));
    m_productGlass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, POSChrome::foreground(POSChrome::indigo()), 2.0));
    m_productGlass->setStyleSheet(QStringLiteral("background:%1;border-radius:15px;").arg(soft(POSChrome::indigo(), 0.12f)));
    m_fiscalQueueButton->setIcon(
        QIcon(Icons::tinted(QStringLiteral("tray.full.fill"), 12, POSChrome::foreground(POSChrome::teal()), 2.0)));
    m_heldButton->setIcon(QIcon(Icons::tinted(QStringLiteral("pause.fill"), 12, POSChrome::foreground(POSChrome::warn()), 2.0)));
    colourDeskChips();

    // The customer results, with the rows of the search shown now.
    m_customerDropdown->setStyleSheet(QStringLiteral("#customerDropdown{background:%1;border:1px solid %2;border-radius:14px;}")
                                          .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(line)));
    m_customerPeople->setPixmap(
        Icons::tinted(QStringLiteral("person.2.fill"), 13, POSChrome::foreground(POSChrome::teal()), 2.0));
    m_customerCount->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:2px 7px;font-weight:bold;")
                                       .arg(POSChrome::css(POSChrome::foreground(POSChrome::teal())),
                                            soft(POSChrome::teal(), 0.14f)));
    for (auto* row : m_customerDropdown->findChildren<QAbstractButton*>(QStringLiteral("customerRow")))
        colourCustomerRow(row);

    colourBanner();

    // The clear-cart card.
    m_confirmCard->setStyleSheet(QStringLiteral("#confirmCard{background:%1;border:1px solid %2;border-radius:18px;}")
                                     .arg(POSChrome::css(POSChrome::tileFill(dark)), POSChrome::css(line)));
    m_confirmTrash->setPixmap(Icons::tinted(QStringLiteral("trash"), 20, POSChrome::foreground(POSChrome::danger()), 2.0));
    m_confirmTrash->setStyleSheet(QStringLiteral("background:%1;border-radius:28px;").arg(soft(POSChrome::danger(), 0.14f)));
    m_keepSelling->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;padding:10px;font-weight:600;}")
            .arg(POSChrome::css(POSChrome::sectionFill(dark)), POSChrome::css(line)));
    m_confirmEmpty->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;padding:10px;font-weight:600;}")
            .arg(POSChrome::css(POSChrome::danger())));
}

void POSView::colourBanner()
{
    const bool dark = POSChrome::isDark();
    const QColor tone = m_bannerIsError ? POSChrome::danger() : POSChrome::cash();
    m_bannerIcon->setPixmap(Icons::tinted(m_bannerIsError ? QStringLiteral("exclamationmark.triangle.fill")
                                                          : QStringLiteral("checkmark.circle.fill"),
                                          16, POSChrome::foreground(tone), 2.0));
    QColor edge = tone;
    edge.setAlphaF(0.35f);
    m_banner->setStyleSheet(QStringLiteral("#posBanner{background:%1;border-radius:12px;border:1px solid %2;}")
                                .arg(POSChrome::css(POSChrome::lightPanel(dark)), POSChrome::css(edge)));
    m_bannerText->setStyleSheet(QStringLiteral("color:%1;").arg(POSChrome::css(POSChrome::strongText(dark))));
    m_bannerClose->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 10, palette().color(QPalette::PlaceholderText), 2.0)));
}

void POSView::colourDeskChips()
{
    const bool dark = POSChrome::isDark();
    const bool repair = m_pos && m_pos->deskMode() == POSDeskMode::repair;
    for (QPushButton* chip : {m_saleChip, m_repairChip}) {
        const bool on = (chip == m_repairChip) == repair;
        chip->setIcon(QIcon(Icons::tinted(chip == m_saleChip ? QStringLiteral("cart.fill")
                                                             : QStringLiteral("wrench.and.screwdriver.fill"),
                                          12, on ? QColor(Qt::white) : POSChrome::strongText(dark), 2.0)));
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:9px;"
                                                "padding:7px 12px;font-size:12px;font-weight:bold;}")
                                     .arg(POSChrome::css(POSChrome::teal()))
                               : QStringLiteral("QPushButton{color:%1;background:transparent;border:none;border-radius:9px;"
                                                "padding:7px 12px;font-size:12px;font-weight:bold;}")
                                     .arg(POSChrome::css(POSChrome::strongText(dark))));
    }
}

void POSView::colourCustomerRow(QAbstractButton* row)
{
    const bool dark = POSChrome::isDark();
    const QColor faint = palette().color(QPalette::PlaceholderText);
    row->setStyleSheet(row->property("current").toBool()
                           ? QStringLiteral("QPushButton{background:%1;border-radius:10px;}").arg(POSChrome::css(POSChrome::sectionFill(dark)))
                           : QString());
    if (auto* icon = row->findChild<QLabel*>(QStringLiteral("customerRowIcon")))
        icon->setPixmap(
            Icons::tinted(QStringLiteral("person.crop.circle.fill"), 18, POSChrome::foreground(POSChrome::teal()), 2.0));
    if (auto* chevron = row->findChild<QLabel*>(QStringLiteral("customerChevron"))) {
        QColor c = faint;
        c.setAlphaF(0.65f);
        chevron->setPixmap(Icons::tinted(QStringLiteral("chevron.right"), 10, c, 2.0));
    }
}
