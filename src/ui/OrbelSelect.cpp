#include "OrbelSelect.h"

#include "Contrast.h"
#include "Icons.h"
#include "OrbelSelectModel.h"
#include "OrbelSelectPopup.h"
#include "OrbelSurface.h"

#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
constexpr int kHeight = 34;
constexpr int kInset = 11;
constexpr int kSpacing = 9;
constexpr int kIconSize = 15;
} // namespace

OrbelSelect::OrbelSelect(QWidget* parent)
    : QAbstractButton(parent)
{
    init();
}

OrbelSelect::OrbelSelect(const QString& placeholder, const OrbelSelectChoices& choices, const QString& icon,
                         bool searchable, QWidget* parent)
    : QAbstractButton(parent)
{
    init();
    setPlaceholder(placeholder);
    setChoices(choices);
    setIcon(icon);
    setSearchable(searchable);
}

OrbelSelect::~OrbelSelect() = default;

void OrbelSelect::init()
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_model = new OrbelSelectModel(this);
    m_popup = new OrbelSelectPopup(m_model, this);
    connect(this, &QAbstractButton::clicked, this, &OrbelSelect::openPopup);
    connect(m_popup, &OrbelSelectPopup::picked, this, &OrbelSelect::choose);
    connect(m_popup, &OrbelSelectPopup::closed, this, qOverload<>(&QWidget::update));
}

void OrbelSelect::setPlaceholder(const QString& placeholder)
{
    m_placeholder = placeholder;
    update();
}

void OrbelSelect::setChoices(const OrbelSelectChoices& choices)
{
    m_model->setChoices(choices);
    m_model->setSelection(m_selection);
    setAccessibleName(displayText());
    update();
}

const OrbelSelectChoices& OrbelSelect::choices() const
{
    return m_model->choices();
}

void OrbelSelect::setIcon(const QString& symbol)
{
    m_icon = symbol;
    m_popup->setIcon(symbol);
    update();
}

void OrbelSelect::setSearchable(bool searchable)
{
    m_searchable = searchable;
    m_popup->setSearchable(searchable);
}

void OrbelSelect::setSelection(const QVariant& value)
{
    m_selection = value;
    m_model->setSelection(value);
    setAccessibleName(displayText());
    update();
}

const OrbelSelectChoice* OrbelSelect::selected() const
{
    if (!m_selection.isValid())
        return nullptr;
    for (const OrbelSelectChoice& c : m_model->choices()) {
        if (c.value == m_selection)
            return &c;
    }
    return nullptr;
}

QString OrbelSelect::displayText() const
{
    const OrbelSelectChoice* s = selected();
    return s ? s->title : m_placeholder;
}

bool OrbelSelect::isOpen() const
{
    return m_popup->isVisible();
}

void OrbelSelect::openPopup()
{
    if (m_popup->isVisible())
        return;
    m_popup->popUp(this);
    update();
}

void OrbelSelect::choose(const QVariant& value)
{
    setSelection(value);
    m_popup->hide();
    // Told before the search clears: a screen that reloads its list when the
    // search changes would otherwise no longer hold the row just chosen.
    const QPointer<OrbelSelect> self(this);
    Q_EMIT selectionChanged(value);
    if (!self)
        return;
    m_popup->setQuery(QString());
    Q_EMIT chosen();
}

QSize OrbelSelect::sizeHint() const
{
    const int text = fontMetrics().horizontalAdvance(displayText());
    return {kInset * 2 + kIconSize + kSpacing + text + 8 + kSpacing + 10, kHeight};
}

QSize OrbelSelect::minimumSizeHint() const
{
    return {kInset * 2 + kIconSize * 2 + kSpacing * 2 + 24, kHeight};
}

void OrbelSelect::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    const bool open = isOpen();

    const qreal stroke = open ? 1.5 : 1.0;
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPainterPath path;
    path.addRoundedRect(box, 9, 9);
    p.fillPath(path, OrbelSurface::fieldFill(dark));
    p.setPen(QPen(open ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark), stroke));
    p.drawPath(path);
    if (hasFocus() && !open) {
        p.setPen(QPen(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.6), 1.0));
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }

    // Laid out left to right, then mirrored for right-to-left languages.
    const qreal dpr = devicePixelRatioF();
    const int cy = height() / 2;
    const QRect iconRect(kInset, cy - kIconSize / 2, kIconSize, kIconSize);
    const QRect chevronRect(width() - kInset - 12, cy - 6, 12, 12);
    // A select without a symbol (one that sits beside its own glyph) draws none.
    const bool hasIcon = !m_icon.isEmpty();
    const int textLeft = hasIcon ? iconRect.right() + 1 + kSpacing : kInset;
    const QRect textRect(textLeft, 0, chevronRect.left() - 8 - textLeft, height());

    if (hasIcon)
        p.drawPixmap(QStyle::visualRect(layoutDirection(), rect(), iconRect),
                     Icons::tinted(m_icon, kIconSize, OrbelSurface::accent(), dpr));
    // The secondary colour is translucent; on the field it is made opaque
    // and readable (4.5:1), and the chevron is drawn at its own size so that
    // its thin strokes keep that colour instead of fading when scaled.
    const QColor secondary = Contrast::readableOn(OrbelSurface::secondaryText(dark), OrbelSurface::fieldFill(dark));
    // The chevron's hairline strokes blend into the field and show much
    // lighter than their colour: it is drawn in the text's own ink so that
    // what shows reaches 3:1.
    const QColor chevron = OrbelSurface::ink(dark);
    p.drawPixmap(QStyle::visualRect(layoutDirection(), rect(), chevronRect),
                 Icons::tinted(QStringLiteral("chevron.up.chevron.down"), 12, chevron, dpr));

    p.setPen(selected() ? OrbelSurface::ink(dark) : secondary);
    const QRect tr = QStyle::visualRect(layoutDirection(), rect(), textRect);
    const QString text = fontMetrics().elidedText(displayText(), Qt::ElideRight, tr.width());
    // An absolute side, beside the symbol: the rectangle is mirrored already,
    // and the painter does not take the widget's direction to place a
    // leading one.
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(tr, int(Qt::AlignVCenter | Qt::AlignAbsolute | side) | Qt::TextSingleLine, text);
}
