/*
 * Shows the cart as a column of editable rows, or a dashed card while it is empty. refresh() reads
 * the controller's cart, keeps one row widget per line id and hands each line to its row through
 * setLine(). Clicks and typed quantities travel the other way, straight to the controller; a row
 * does not change the cart itself, and its texts follow when refresh() runs again. fitRows() then
 * chooses one spacing for all rows by measuring one of them, and each row decides for itself
 * whether its category chip fits. Colours are mixed in applyColors(), at construction and again
 * when the scheme flips.
 */
#include "POSCartArea.h"
#include "ui/ScreenText.h"

#include "core/DisplayFormat.h"

#include "core/POSCartLine.h"
#include "pos/CartLineTool.h"
#include "pos/CounterController.h"
#include "ui/POSChrome.h"
#include "pos/POSQtyField.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/RemoteImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The empty card's dashed outline.
class EmptyCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Read at each paint, so a plain update() is enough to recolour the card after a switch of
        // scheme.
        const bool dark = POSChrome::isDark();
        QPainterPath shape;
        // Half a pixel in on each side: the 1 px outline then covers whole pixels and is not cut
        // at the widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        QColor fill = dark ? POSChrome::blue() : QColor::fromRgbF(0.965f, 0.967f, 0.972f);
        // Dark gets a faint wash of blue over what lies behind; light gets an opaque grey.
        if (dark)
            fill.setAlphaF(0.045f);
        p.fillPath(shape, fill);
        QPen pen(POSChrome::panelBorder(dark), 1);
        // Dashes count in pen widths, so with a pen of 1 they are 5 px long and 5 px apart.
        pen.setDashPattern({5, 5});
        p.setPen(pen);
        p.drawPath(shape);
    }
};

} // namespace

// One cart line.
class POSCartRow : public QWidget
{
public:
    // Builds every widget once, without the line's values: those come with the first setLine().
    // setCompact() and applyColors() close the constructor because they reach into the layouts,
    // labels and tools made above them.
    POSCartRow(CounterController& pos, const QUuid& id, QWidget* parent)
        : QWidget(parent)
        , m_pos(pos)
        , m_id(id)
    {
        setObjectName(QStringLiteral("cartRow"));
        // The row's panel is drawn by paintEvent(), not by a style sheet background.
        setAttribute(Qt::WA_StyledBackground, false);
        auto* row = new QHBoxLayout(this);
        row->setAlignment(Qt::AlignTop);
        m_row = row;

        auto* picture = new QToolButton(this);
        picture->setObjectName(QStringLiteral("linePicture"));
        picture->setToolTip(L10n::t(QStringLiteral("pos.lineEditTip")));
        picture->setFixedSize(48, 48);
        picture->setAutoRaise(true);
        picture->setCursor(Qt::PointingHandCursor);
        // A 44 px image set 2 px into a 48 px button leaves an even margin around it.
        m_image = new RemoteImage(44, picture);
        m_image->move(2, 2);
        // The image covers nearly the whole button; without this it could take the click meant for
        // the button below. The badge needs the same.
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* badge = new QLabel(picture);
        badge->setPixmap(Icons::tinted(QStringLiteral("pencil"), 9, Qt::white, 2.0));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(17, 17);
        // 31 + 17 = 48, so the badge sits flush in the button's lower right corner.
        badge->move(31, 31);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_badge = badge;
        QObject::connect(picture, &QToolButton::clicked, this, [this] { m_pos.setEditingLineID(m_id); });
        row->addWidget(picture, 0, Qt::AlignTop);

        auto* details = new QVBoxLayout;
        details->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(6);
        // Names and codes end in "…" rather than widen the row past the pane:
        // the quantity, total and delete keep their place on every row.
        m_name = new ElidedLabel(QString(), this);
        m_name->setObjectName(QStringLiteral("lineName"));
        QFont nf = m_name->font();
        nf.setWeight(QFont::DemiBold);
        m_name->setFont(nf);
        // The name keeps room for its first words; the category chip gives way.
        m_name->setMinimumWidth(90);
        m_category = new QLabel(this);
        m_category->setObjectName(QStringLiteral("lineCategory"));
        m_category->setMaximumWidth(120);
        // Its text's width is no minimum of the row: fitCategory() hides
        // the chip where it would be squeezed.
        m_category->setMinimumWidth(1);
        nameLine->addWidget(m_name, 1);
        nameLine->addWidget(m_category);
        details->addLayout(nameLine);
        m_nameLine = nameLine;
        m_sku = new ElidedLabel(QString(), this);
        m_sku->setObjectName(QStringLiteral("lineSku"));
        m_sku->setForegroundRole(QPalette::PlaceholderText);
        details->addWidget(m_sku);
        auto* detailLine = new QHBoxLayout;
        detailLine->setSpacing(6);
        m_note = detailLabel(QStringLiteral("lineNote"), QStringLiteral("text.bubble"), detailLine);
        m_warranty = detailLabel(QStringLiteral("lineWarranty"), QStringLiteral("shield"), detailLine);
        // Made without an icon, as the text already begins with a minus sign; applyColors() allows
        // for the absent glyph.
        m_discount = detailLabel(QStringLiteral("lineDiscount"), QString(), detailLine);
        detailLine->addStretch();
        details->addLayout(detailLine);
        row->addLayout(details, 1);
        // Kept in a member so that setCompact() can shrink it; once added, the layout owns it.
        m_gap = new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(m_gap);

        auto* capsule = new QWidget(this);
        capsule->setObjectName(QStringLiteral("qtyCapsule"));
        auto* cap = new QHBoxLayout(capsule);
        cap->setSpacing(4);
        m_capsule = cap;
        auto* minus = cartLineTool(QStringLiteral("qtyMinus"), QStringLiteral("minus"), minusTint(), L10n::t(QStringLiteral("pos.less")), capsule);
        m_minus = minus;
        m_qty = new POSQtyField(1, std::nullopt, 15, capsule);
        // As wide as a quantity with decimals, no wider: the name has the rest.
        m_qty->setFixedWidth(std::max(44, m_qty->fontMetrics().horizontalAdvance(QStringLiteral("00.00")) + 10));
        auto* plus = cartLineTool(QStringLiteral("qtyPlus"), QStringLiteral("plus"), POSChrome::foreground(POSChrome::teal()),
                              L10n::t(QStringLiteral("pos.more")), capsule);
        m_plus = plus;
        cap->addWidget(minus);
        cap->addWidget(m_qty);
        cap->addWidget(plus);
        QObject::connect(minus, &QToolButton::clicked, this, [this] { step(-1); });
        QObject::connect(plus, &QToolButton::clicked, this, [this] { step(1); });
        // A typed quantity replaces the old one whole, while the buttons add to or take from the
        // last known quantity.
        QObject::connect(m_qty, &POSQtyField::committed, this, [this](double q) { m_pos.setQty(m_id, q); });
        row->addWidget(capsule, 0, Qt::AlignTop);

        auto* totals = new QVBoxLayout;
        totals->setSpacing(2);
        m_total = new QLabel(this);
        m_total->setObjectName(QStringLiteral("lineTotal"));
        m_total->setAlignment(Qt::AlignRight);
        QFont tf = m_total->font();
        tf.setBold(true);
        m_total->setFont(tf);
        m_struck = new QLabel(this);
        m_struck->setObjectName(QStringLiteral("lineStruck"));
        m_struck->setAlignment(Qt::AlignRight);
        m_struck->setForegroundRole(QPalette::PlaceholderText);
        QFont sf = m_struck->font();
        sf.setStrikeOut(true);
        sf.setPointSizeF(sf.pointSizeF() * 0.8);
        m_struck->setFont(sf);
        totals->addWidget(m_total);
        totals->addWidget(m_struck);
        totals->addStretch();
        // A layout has no width to fix, so the two prices sit in a widget that setCompact() can
        // hold at one width. The totals then line up from row to row whatever their digits.
        auto* totalsBox = new QWidget(this);
        totalsBox->setLayout(totals);
        m_totalsBox = totalsBox;
        totals->setContentsMargins(0, 0, 0, 0);
        row->addWidget(totalsBox, 0, Qt::AlignTop);

        auto* trash = cartLineTool(QStringLiteral("lineRemove"), QStringLiteral("trash"), POSChrome::foreground(POSChrome::danger()),
                               L10n::t(QStringLiteral("pos.removeFromCart")), this);
        m_trash = trash;
        QObject::connect(trash, &QToolButton::clicked, this, [this] { m_pos.removeLine(m_id); });
        row->addWidget(trash, 0, Qt::AlignTop);

        // The name, code and price open the line editor as the picture does;
        // the quantity, a field typed into, opens it on a double click.
        for (QWidget* opener : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_sku),
                                static_cast<QWidget*>(m_total), static_cast<QWidget*>(m_struck)}) {
            opener->setCursor(Qt::PointingHandCursor);
            opener->setToolTip(picture->toolTip());
            opener->installEventFilter(this);
        }
        m_qty->installEventFilter(this);
        // Starts with the roomy spacing; fitRows() tightens it later if the pane proves too
        // narrow.
        setCompact(false);
        applyColors();
    }

    // Every colour mixed for the scheme, again for the one now shown; the
    // line's texts and the quantity being typed stay as they are.
    void applyColors()
    {
        const bool dark = POSChrome::isDark();
        m_badge->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;border:2px solid %2;")
                                   .arg(POSChrome::css(POSChrome::indigo()), POSChrome::css(POSChrome::lightPanel(dark))));
        QColor badge = POSChrome::indigo();
        badge.setAlphaF(dark ? 0.16f : 0.09f);
        QColor edge = POSChrome::indigo();
        edge.setAlphaF(0.22f);
        m_category->setStyleSheet(QStringLiteral("color:%1;background:%2;border:1px solid %3;border-radius:8px;"
                                                 "padding:1px 7px;font-size:9px;font-weight:600;")
                                      .arg(POSChrome::css(POSChrome::foreground(POSChrome::indigo())), POSChrome::css(badge),
                                           POSChrome::css(edge)));
        const QColor detail = POSChrome::foreground(POSChrome::teal());
        for (QWidget* box : {m_note, m_warranty, m_discount}) {
            // The discount box has no glyph, hence the check. The text label is made for every box
            // by detailLabel(), so it is used without one.
            if (auto* glyph = box->findChild<QLabel*>(QStringLiteral("glyph")))
                glyph->setPixmap(Icons::tinted(glyph->property("icon").toString(), 10, detail, 2.0));
            box->findChild<QLabel*>(QStringLiteral("text"))
                ->setStyleSheet(QStringLiteral("color:%1;font-size:10px;").arg(POSChrome::css(detail)));
        }
        tintCartLineTool(m_minus, QStringLiteral("minus"), minusTint());
        tintCartLineTool(m_plus, QStringLiteral("plus"), POSChrome::foreground(POSChrome::teal()));
        tintCartLineTool(m_trash, QStringLiteral("trash"), POSChrome::foreground(POSChrome::danger()));
        // The style sheet sets the chip's font size and padding, and with them its width, so the
        // fit is judged again after it.
        fitCategory();
        // The panel and its border take their colours in paintEvent(), which has to run again.
        update();
    }

    // The smallest windows leave the pane narrower than the row's usual
    // spacing allows: tighter gaps and a narrower totals column keep the
    // quantity, total and delete in sight instead of cutting the row.
    void setCompact(bool compact)
    {
        // Compact frees 6 px from the two insets, 8 from the gap, 6 from the capsule's sides and
        // 12 from the totals column: 32 px in all, besides the halved spacing between the items.
        const int inset = compact ? 8 : 11;
        m_row->setContentsMargins(inset, 11, inset, 11);
        m_row->setSpacing(compact ? 4 : 8);
        m_gap->changeSize(compact ? 0 : 8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        m_capsule->setContentsMargins(compact ? 3 : 6, 4, compact ? 3 : 6, 4);
        m_totalsBox->setFixedWidth(compact ? 64 : 76);
        // A spacer's changeSize() does not tell the layout; without this the row could keep the
        // sizes it worked out before.
        m_row->invalidate();
    }

    POSQtyField* qtyField() const { return m_qty; }

    // Shows one line of the cart, and may be called any number of times on the same row. The id is
    // not taken from the line: the caller must pass the line this row was made for, as every
    // action still goes out under m_id.
    void setLine(const POSCartLine& line)
    {
        // Kept as the base for step(), so the buttons count from the cart's quantity and not from
        // text half typed in the field.
        m_quantity = line.quantity();
        m_image->setUrlString(line.imageURL());
        m_name->setText(ScreenText::cut(line.name()));
        const QString category = line.categoryName().value_or(QString());
        m_category->setText(category);
        // Called once both the name and the category are in place, since it measures the two
        // together.
        fitCategory();
        m_sku->setText(line.sku());
        setDetail(m_note, line.note());
        // The line holds only the warranty's id; one for which the controller has no name gives an
        // empty text, which hides the box.
        setDetail(m_warranty, m_pos.warrantyName(line.warrantyID()).value_or(QString()));
        setDetail(m_discount, POSCartArea::discountText(line.discountType(), line.discountAmount()));
        // The field gets a ceiling only when overselling is off and the line tracks stock, and
        // even then maxStock() may hold no value, which again means no limit.
        const std::optional<double> max
            = (!m_pos.allowOverselling() && line.tracksStock()) ? line.maxStock() : std::nullopt;
        m_qty->setMaxStock(max);
        m_qty->setQuantity(line.quantity());
        m_total->setText(POSChrome::money(line.subtotal()));
        // The struck figure is the price of one unit, while the total above it is the line's
        // subtotal.
        m_struck->setVisible(POSCartArea::showsStruckPrice(line));
        m_struck->setText(POSChrome::money(line.unitPrice()));
    }

protected:
    // Watches the name, code, prices and quantity field to open the line editor. The queued call
    // carries the controller and the id by value and not the row, because the row may be gone by
    // the time it runs. Its context is the controller, so the call is dropped if that is destroyed
    // first.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every event of the row passes here: it is read as a mouse event
        // only once its type says it is one.
        const bool opens = watched == m_qty ? event->type() == QEvent::MouseButtonDblClick
                                            : event->type() == QEvent::MouseButtonRelease;
        // Single clicks on the quantity field do not count as opening, so they still reach it and
        // place the cursor.
        if (opens && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the click is handled: the editor's opening may rebuild the rows.
            QMetaObject::invokeMethod(
                &m_pos, [pos = &m_pos, id = m_id] { pos->setEditingLineID(id); }, Qt::QueuedConnection);
            // Swallowed here: the watched widget does not handle the event as well.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The room beside the name changes with the row's width, so the chip may have to go or can
        // come back.
        fitCategory();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = POSChrome::isDark();
        QPainterPath shape;
        // The bottom edge stands in one pixel more than the others, leaving a free line below the
        // border.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), 14, 14);
        p.fillPath(shape, POSChrome::lightPanel(dark));
        p.setPen(QPen(POSChrome::panelBorder(dark), 1));
        p.drawPath(shape);
    }

private:
    // Passes the result on unclamped: from 1 the minus button asks for 0, and from 2.5 the plus
    // button asks for 3.5. What becomes of zero or of more than the stock is up to setQty().
    void step(int delta) { m_pos.setQty(m_id, m_quantity + delta); }
    static QColor minusTint()
    {
        QColor tint = POSChrome::ink();
        tint.setAlphaF(0.7f);
        return tint;
    }
    // The category chip shows only beside the whole name: in a narrow pane
    // the name is what tells the lines apart, and a squeezed chip reads as
    // a stray bar.
    void fitCategory()
    {
        const QString category = m_category->text();
        const int room = m_nameLine->geometry().width();
        const int name = std::max(m_name->minimumWidth(), m_name->fontMetrics().horizontalAdvance(m_name->text()));
        // A 60 px name counts as its minimum of 90 and a 150 px chip as its maximum of 120, so
        // with the spacing of 6 they need 216: the chip shows in a room of 220 and hides in 210. A
        // hidden chip still reports its size, which lets it return when the row widens.
        const int needs = name + m_nameLine->spacing()
                          + std::min(m_category->sizeHint().width(), m_category->maximumWidth());
        // Before the first layout the room is 0 and tells nothing; a chip with text is then left
        // visible until a resize gives a real width.
        m_category->setVisible(!category.isEmpty() && (room <= 0 || needs <= room));
    }
    // Makes an optional icon and a text in one box. The object names "glyph" and "text" are how
    // applyColors() and setDetail() find the parts again, so they must change together.
    QWidget* detailLabel(const QString& objectName, const QString& icon, QHBoxLayout* into)
    {
        auto* box = new QWidget(this);
        box->setObjectName(objectName);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(3);
        if (!icon.isEmpty()) {
            auto* glyph = new QLabel(box);
            glyph->setObjectName(QStringLiteral("glyph"));
            // Only the icon's name is stored here; applyColors() draws the pixmap from it, in the
            // colour of the scheme shown.
            glyph->setProperty("icon", icon);
            h->addWidget(glyph);
        }
        auto* text = new QLabel(box);
        text->setObjectName(QStringLiteral("text"));
        h->addWidget(text);
        into->addWidget(box);
        return box;
    }
    static void setDetail(QWidget* box, const QString& text)
    {
        box->findChild<QLabel*>(QStringLiteral("text"))->setText(text);
        // Hiding the box and not just its text removes the icon too, and the details beside it
        // close up.
        box->setVisible(!text.isEmpty());
    }

    CounterController& m_pos;
    // Fixed for the row's life, and the key under which POSCartArea holds it in m_rows.
    QUuid m_id;
    // The quantity last given to setLine(), from which step() counts.
    double m_quantity = 1;
    RemoteImage* m_image = nullptr;
    QHBoxLayout* m_row = nullptr;
    QSpacerItem* m_gap = nullptr;
    QHBoxLayout* m_capsule = nullptr;
    QWidget* m_totalsBox = nullptr;
    ElidedLabel* m_name = nullptr;
    // Its laid-out width is the room that fitCategory() shares between the name and the chip.
    QHBoxLayout* m_nameLine = nullptr;
    QLabel* m_category = nullptr;
    ElidedLabel* m_sku = nullptr;
    QWidget* m_note = nullptr;
    QWidget* m_warranty = nullptr;
    QWidget* m_discount = nullptr;
    POSQtyField* m_qty = nullptr;
    QLabel* m_badge = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    QToolButton* m_trash = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_struck = nullptr;
};

// Builds both pages once and leaves the choice between them to refresh(). That call comes last,
// when the stack, the list and its layout exist, so the area shows the current cart from the
// start.
POSCartArea::POSCartArea(CounterController& pos, QWidget* parent)
    : QWidget(parent)
    , m_pos(pos)
{
    setObjectName(QStringLiteral("cartArea"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_empty = new EmptyCard(m_stack);
    m_empty->setObjectName(QStringLiteral("emptyCart"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.emptyCart")), m_empty);
    title->setObjectName(QStringLiteral("emptyCartTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    emptyColumn->addWidget(title);
    auto* hint = new QLabel(L10n::t(QStringLiteral("pos.emptyCartHint")), m_empty);
    hint->setObjectName(QStringLiteral("emptyCartHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch();
    m_stack->addWidget(m_empty);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("cartScroll"));
    // The list is stretched to the viewport's width, which is why fitRows() can compare a row's
    // minimum with that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Rows fit the pane's width; only the list's length scrolls.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("cartList"));
    m_list->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    // Rows are inserted by index ahead of this stretch, so it stays last and keeps a short list at
    // the top.
    m_listLayout->addStretch();
    m_scroll->setWidget(m_list);
    m_stack->addWidget(m_scroll);
    // The viewport is watched and not the area itself: a vertical scroll bar that appears narrows
    // the viewport while the area keeps its size.
    m_scroll->viewport()->installEventFilter(this);
    applyColors();
    refresh();
}

void POSCartArea::applyColors()
{
    // Remembered so that changeEvent() can tell a real switch of scheme from other palette
    // changes, for which the style sheets need not be built again.
    m_appliedDark = int(POSChrome::isDark());
    m_emptyIcon->setPixmap(Icons::tinted(QStringLiteral("cart"), 36, POSChrome::foreground(POSChrome::teal()), 2.0));
    m_empty->update();
    // Covers the rows that exist now; one made later mixes its colours in its own constructor.
    for (POSCartRow* row : std::as_const(m_rows))
        row->applyColors();
}

void POSCartArea::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A live switch of scheme: the rows and the empty card mixed their
    // colours for the one they were made in.
    if (event->type() == QEvent::PaletteChange && int(POSChrome::isDark()) != m_appliedDark)
        applyColors();
}

bool POSCartArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitRows();
    return QWidget::eventFilter(watched, event);
}

// Puts all rows in the same mode, so that their quantity and total columns line up. The one
// measured is whichever m_rows yields first, not necessarily the top line.
void POSCartArea::fitRows()
{
    if (m_rows.isEmpty())
        return;
    POSCartRow* first = *m_rows.cbegin();
    // Must come before measuring. Say a row needs 420 px roomy and 388 compact in a viewport of
    // 400: measured while compact it would seem to fit, go back to roomy and be cut, then flip
    // again at the next call.
    first->setCompact(false);
    const bool compact = first->minimumSizeHint().width() > m_scroll->viewport()->width();
    for (POSCartRow* row : std::as_const(m_rows))
        row->setCompact(compact);
}

QString POSCartArea::discountText(const QString& type, double amount)
{
    // Written as a negated comparison so that a NaN amount also gives an empty text, like zero and
    // negative ones. A percentage is rounded to whole numbers: 12.6 reads −13% and 0.3 reads −0%.
    if (!(amount > 0.0001))
        return {};
    // The minus sign itself, kept however small the amount: a discount
    // that rounds to nothing is still one.
    if (type == QStringLiteral("percentage"))
        return QChar(0x2212) + QString::asprintf("%.0f%%", amount);
    // Any type other than "percentage" is shown as money, an empty or unknown one included.
    return QChar(0x2212) + DisplayFormat::money(amount);
}

bool POSCartArea::showsStruckPrice(const POSCartLine& line)
{
    // A unit price of 10 with a net of 8 is struck; with a net of 9.9995 it is not, as the margin
    // of 0.001 absorbs rounding. Clamping the net at 0 keeps a free item from showing a struck
    // zero: 0 against a net of −2 would otherwise count as reduced.
    return line.unitPrice() > std::max(line.unitNet(), 0.0) + 0.001;
}

// Brings the rows in line with the cart. Rows are matched by line id and reused, so a change to
// one line does not rebuild the others or take the focus from a field in them.
void POSCartArea::refresh()
{
    const QList<POSCartLine>& cart = m_pos.cart();
    setMinimumHeight(cart.isEmpty() ? 200 : 260);
    m_stack->setCurrentWidget(cart.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));
    // Collects the ids met in the cart; rows whose id is missing from it are removed at the end.
    QSet<QUuid> seen;
    for (int i = 0; i < cart.size(); ++i) {
        const POSCartLine& line = cart[i];
        seen.insert(line.id());
        POSCartRow* row = m_rows.value(line.id());
        if (!row) {
            row = new POSCartRow(m_pos, line.id(), m_list);
            m_rows.insert(line.id(), row);
        }
        // After each pass the first i + 1 places match the cart. With rows A, B, C and A gone from
        // the cart, B moves to 0 and C to 1, which pushes A behind them until it is deleted. A new
        // row has index −1, so it is always inserted, and removing it first does nothing.
        if (m_listLayout->indexOf(row) != i) {
            m_listLayout->removeWidget(row);
            m_listLayout->insertWidget(i, row);
        }
        row->setLine(line);
        // A widget created under a parent already on screen stays hidden until shown, and hidden
        // ones get no place in the layout.
        row->show();
    }
    // Runs after the loop because new rows start roomy and new texts can change what a row needs.
    fitRows();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!seen.contains(it.key())) {
            // Deleted later and not at once, as the refresh may come from a click on this very
            // row's delete button, whose handling still has to return.
            it.value()->deleteLater();
            // erase() gives the next position; stepping on from the erased one would be invalid,
            // so the loop advances itself only for rows that stay.
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}
