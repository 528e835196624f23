/*
 * Shows a button that opens a popup list of values and hands the picked one to a callback.
 * openList() builds the popup afresh each time with one row per value, and a row's click goes
 * through pick(), which hides the popup before it calls back. The values are copied in the
 * constructor and not changed afterwards, so a row can name its value by index.
 */
#include "catalog/VariationValueMenu.h"
#include "ui/L10n.h"

#include "catalog/CatalogLook.h"
#include "ui/Icons.h"
#include "ui/PopupPlacement.h"
#include "ui/OrbelSurface.h"

#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

VariationValueMenu::VariationValueMenu(const QList<ProductVariationTemplateValue>& values,
                                       std::function<void(const ProductVariationTemplateValue&)> onPick, QWidget* parent)
    : QPushButton(parent)
    , m_values(values)
    , m_onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("variationValueMenu"));
    const bool dark = CatalogLook::isDark(parent);
    setText(values.isEmpty() ? L10n::t(QStringLiteral("pe.vm.allAdded")) : L10n::t(QStringLiteral("pe.vm.pick")));
    setIcon(Icons::tinted(QStringLiteral("plus.circle.fill"), 16, OrbelSurface::accent()));
    setEnabled(!values.isEmpty());
    setMinimumHeight(34);
    setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:0 11px;border-radius:9px;background:%1;border:1px solid %2;color:%3;}"
                                 "QPushButton:disabled{color:%4;}")
                      .arg(CatalogLook::css(CatalogLook::insetFill(dark)), CatalogLook::css(CatalogLook::border(dark)),
                           CatalogLook::css(CatalogLook::buttonText(dark)),
                           CatalogLook::css(palette().color(QPalette::PlaceholderText))));
    connect(this, &QPushButton::clicked, this, &VariationValueMenu::openList);
}

VariationValueMenu::~VariationValueMenu()
{
    // The popup has no parent widget, so Qt does not delete it along with this button.
    delete m_popup;
}

bool VariationValueMenu::isOpen() const
{
    // A closed popup is only hidden and m_popup still points to it, so the pointer alone does not
    // tell whether the list is open.
    return m_popup && m_popup->isVisible();
}

void VariationValueMenu::openList()
{
    if (m_values.isEmpty())
        return;
    // The popup of the last opening is still there, hidden, and is replaced, so the new one takes
    // the colours that hold now.
    delete m_popup;
    m_popup = new QFrame(nullptr, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("variationValueList"));
    const bool dark = CatalogLook::isDark(this);
    m_popup->setStyleSheet(QStringLiteral("#variationValueList{background:%1;border:1px solid %2;}")
                               .arg(CatalogLook::css(CatalogLook::insetFill(dark)), CatalogLook::css(CatalogLook::border(dark))));
    auto* outer = new QVBoxLayout(m_popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(m_popup);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);
    for (int i = 0; i < m_values.size(); ++i) {
        auto* row = new QPushButton(m_values.at(i).name, list);
        row->setObjectName(QStringLiteral("value_%1").arg(m_values.at(i).id));
        row->setFlat(true);
        row->setIcon(Icons::tinted(QStringLiteral("circle"), 14, OrbelSurface::accent()));
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 12px;font-weight:600;}"));
        connect(row, &QPushButton::clicked, this, [this, i] { pick(i); });
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    outer->addWidget(scroll);
    // 44 pixels a value, up to 280: three values give 132, while seven would need 308, so they get
    // 280 and scroll.
    const int height = std::min(280, 44 * int(std::max<qsizetype>(1, m_values.size())));
    m_popup->resize(320, height);
    PopupPlacement::placeUnder(m_popup, this, PopupPlacement::Align::leading, 0);
    m_popup->show();
}

void VariationValueMenu::pick(int index)
{
    // pick() is public and can be called with an index that came from no row; one outside the list
    // is ignored.
    if (index < 0 || index >= m_values.size())
        return;
    // Copied, like the callback below, because the callback may destroy this menu and m_values
    // with it.
    const ProductVariationTemplateValue value = m_values.at(index);
    if (m_popup)
        m_popup->hide();
    // The pick may rebuild the card this menu sits on.
    const auto onPick = m_onPick;
    QPointer<VariationValueMenu> self(this);
    onPick(value);
    Q_UNUSED(self);
}
