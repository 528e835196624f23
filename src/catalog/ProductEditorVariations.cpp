// The product editor's price fields and its variations: the template or
// custom groups of a variable product and each option with its picture, SKU
// and prices.
#include "catalog/ProductEditorPage.h"
#include "catalog/ProductEditorPage_p.h"

#include "catalog/CatalogLook.h"
#include "catalog/ProductDraft.h"
#include "catalog/ProductsController.h"
#include "catalog/VariationValueMenu.h"
#include "core/DisplayFormat.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/RemoteImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace CatalogLook;
using PriceCalculator::Field;
using ProductEditorParts::pictureFromBase64;
using ProductEditorParts::row;

namespace {
// The red of the buttons that take a group or an option away.
const QColor kRemoveTint(220, 53, 69);
} // namespace

// Builds the price columns from one table, so their order on screen is the order of the table. The
// lines start out empty here; nothing in this method writes a price into them. A committed entry
// goes to the controller together with the field and the two indices, and the controller works out
// the related prices.
QWidget* ProductEditorPage::priceFields(const QString& objectName, int groupIndex, int variantIndex, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    struct PriceColumn {
        const char* title;
        const char* name;
        Field field;
        const char* placeholder;
    };
    // A row holds the caption's text key, the line's object name, the price it edits and its
    // placeholder. The object names repeat from box to box, so a lookup by name has to start from
    // the right box.
    const PriceColumn columns[] = {{"pe.p.purchase", "purchase", Field::purchase, "0.00"},
                          {"pe.p.purchaseTax", "purchaseTax", Field::purchaseTax, "0.00"},
                          {"pe.p.margin", "profit", Field::profit, "25.00"},
                          {"pe.p.sale", "sale", Field::sale, "0.00"},
                          {"pe.p.saleTax", "saleTax", Field::saleTax, "0.00"}};
    for (const PriceColumn& column : columns) {
        auto* line = new OrbelLineEdit(box);
        line->setObjectName(QString::fromLatin1(column.name));
        line->setPlaceholderText(QString::fromLatin1(column.placeholder));
        // The three properties are the address of the price, readable from the widget without its
        // lambda: group, option, and the field as a plain int.
        line->setProperty("priceGroup", groupIndex);
        line->setProperty("priceVariant", variantIndex);
        line->setProperty("priceField", int(column.field));
        // Copied out of the loop variable, because the table is local and gone by the time the
        // lambda runs.
        const Field key = column.field;
        // This signal comes on Return or when the focus leaves, so half-typed numbers are not
        // parsed.
        connect(line, &QLineEdit::editingFinished, this, [this, line, key, groupIndex, variantIndex] {
            // Leaving a field that was merely visited also emits the signal. Without this test,
            // tabbing through the row would recalculate from rounded display text. QLineEdit sets
            // the flag on user input and clears it in setText().
            if (!line->isModified())
                return;
            // Cleared before the value is used, so that Return followed by a loss of focus does
            // not apply the same entry twice.
            line->setModified(false);
            QString why;
            const auto value = DisplayFormat::parseAmount(line->text(), &why);
            if (value) {
                m_controller.recalculatePrices(key, *value, groupIndex, variantIndex);
            } else {
                // Text that is no number, or reads two ways: the field shows
                // its value again and the banner says why.
                if (!why.isEmpty())
                    m_controller.refuseTypedNumber(why);
                sync();
            }
        });
        layout->addWidget(field(L10n::t(QString::fromLatin1(column.title)), line, box), 1);
    }
    return box;
}

// Shows the row for adding groups and, under it, a card for each group the draft has now. It reads
// the controller once while building; later changes to the group list appear when the editor is
// built again.
QWidget* ProductEditorPage::variationEditor(QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("variationEditor"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const auto& templates = m_controller.variationTemplates();
    // Two lists with different jobs: the choices come from the unused templates, while the hints
    // ask whether there are templates at all. With three templates that are all in use, the select
    // offers just its first entry and the no-templates hint stays away.
    const QList<ProductVariationTemplate> unused = m_controller.unusedTemplates();
    // Id 0 stands for no template picked. An empty QVariant also converts to 0, so both cases
    // reach the controller alike.
    OrbelSelectChoices list{OrbelSelectChoice{qint64(0), L10n::t(QStringLiteral("pe.pickType")), std::nullopt}};
    for (const ProductVariationTemplate& tpl : unused)
        list.append(OrbelSelectChoice{tpl.id, tpl.name, L10n::t(QStringLiteral("pe.values")).arg(tpl.values.size())});
    auto* select = new OrbelSelect(templates.isEmpty() ? L10n::t(QStringLiteral("pe.noTemplates"))
                                                       : L10n::t(QStringLiteral("pe.templateHint")),
                                   list, QStringLiteral("square.stack.3d.up"), unused.size() > 6, box);
    select->setObjectName(QStringLiteral("templateSelect"));
    select->setSelection(m_controller.pendingTemplateId());
    connect(select, &OrbelSelect::selectionChanged, this, [this](const QVariant& v) {
        const qint64 id = v.toLongLong();
        // The zero timer lets the select finish its signal before the controller acts. If the
        // change leads to a rebuild, the select is then not deleted in the middle of its own
        // emission. The controller is the timer's context, so the call is dropped if the
        // controller goes first, and it does not depend on this page.
        QTimer::singleShot(0, &m_controller, [controller = QPointer<ProductsController>(&m_controller), id] {
            if (controller)
                controller->setPendingTemplateId(id);
        });
    });
    auto* custom = compact(L10n::t(QStringLiteral("pe.customGroup")), QStringLiteral("square.stack.3d.up"), false, box);
    custom->setObjectName(QStringLiteral("customGroupButton"));
    // Level with the select beside it.
    custom->setFixedHeight(OrbelLineEdit::fieldHeight());
    connect(custom, &QPushButton::clicked, &m_controller, &ProductsController::addCustomGroup);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(field(L10n::t(QStringLiteral("pe.variationType")), select, box), 1, Qt::AlignBottom);
    top->addWidget(custom, 0, Qt::AlignBottom);
    column->addLayout(top);
    // The hint explains the empty select; the custom group button works without templates.
    if (templates.isEmpty()) {
        auto* hint = plainLabel(L10n::t(QStringLiteral("pe.templatesHint")), box);
        hint->setObjectName(QStringLiteral("templateHint"));
        hint->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(hint);
    }
    // A card keeps its position, not the group. If group 0 of three is removed, the cards built
    // for 1 and 2 point one place too far until they are built anew.
    for (int g = 0; g < m_controller.draft().variationGroups.size(); ++g)
        column->addWidget(variationGroupCard(g, box));
    return box;
}

// Makes the card of one group, in a template form or a free form. The heading asks for the group's
// templateId, the rest asks whether templateOf() found the template. A group with an id whose
// template is not found therefore shows a fixed name but takes free options. The index must be in
// range, since at() asserts it.
QWidget* ProductEditorPage::variationGroupCard(int groupIndex, QWidget* parent)
{
    const bool dark = CatalogLook::isDark(parent);
    // A reference into the draft, good for the time of building. The lambdas below capture the
    // index instead, because the list may have changed when they run.
    const ProductVariationGroupDraft& group = m_controller.draft().variationGroups.at(groupIndex);
    const std::optional<ProductVariationTemplate> tpl = m_controller.templateOf(groupIndex);
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("group_%1").arg(groupIndex));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the outline on this card; a bare rule would also reach the labels and
    // buttons inside. For group 2 the rule starts with "#group_2".
    card->setStyleSheet(QStringLiteral("#group_%1{background:%2;border:1px solid %3;border-radius:12px;}")
                            .arg(groupIndex).arg(css(cardFill(dark)), css(border(dark))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::tinted(QStringLiteral("square.stack.3d.up.fill"), 16, OrbelSurface::accent()));
    head->addWidget(icon);
    if (group.templateId) {
        auto* name = plainLabel(group.name.isEmpty() ? L10n::t(QStringLiteral("pe.template")) : group.name, card);
        name->setObjectName(QStringLiteral("groupName"));
        QFont font = name->font();
        font.setWeight(QFont::DemiBold);
        name->setFont(font);
        head->addWidget(name);
    } else {
        auto* name = textField(QStringLiteral("groupNameField"), L10n::t(QStringLiteral("pe.groupNameHint")),
                               group.name, [this, groupIndex](const QString& t) {
                                   // The index is checked when the text arrives, not when the
                                   // field is made: a group removed in the meantime makes the
                                   // write a no-op instead of an access past the end.
                                   edit([&](ProductDraft& x) {
                                       if (groupIndex < x.variationGroups.size())
                                           x.variationGroups[groupIndex].name = t;
                                   });
                               }, card);
        head->addWidget(name, 1);
    }
    head->addStretch(1);
    auto* trash = iconButton(QStringLiteral("trash"), kRemoveTint, L10n::t(QStringLiteral("pe.removeGroup")), cardFill(dark), card);
    trash->setObjectName(QStringLiteral("removeGroup"));
    connect(trash, &QPushButton::clicked, this, [this, groupIndex] {
        // Deferred like the template choice above: the clicked button sits on the very card that
        // the removal makes obsolete.
        QTimer::singleShot(0, &m_controller, [c = QPointer<ProductsController>(&m_controller), groupIndex] {
            if (c)
                c->removeGroup(groupIndex);
        });
    });
    head->addWidget(trash);
    column->addLayout(head);
    // Template groups get their options from this menu of values, free groups from the button at
    // the end of the card.
    if (tpl) {
        auto* caption = plainLabel(L10n::t(QStringLiteral("pe.addValue")), card);
        caption->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(caption);
        // The menu's callback captures this guarded pointer and not the page, so it does not rely
        // on the page being alive.
        const QPointer<ProductsController> controller(&m_controller);
        column->addWidget(new VariationValueMenu(m_controller.availableValues(groupIndex),
                                                 [controller, groupIndex](const ProductVariationTemplateValue& value) {
                                                     // The value is captured by copy, since the reference
                                                     // handed to the callback need not last until the
                                                     // timer fires.
                                                     QTimer::singleShot(0, controller, [controller, groupIndex, value] {
                                                         if (controller)
                                                             controller->addTemplateValue(groupIndex, value);
                                                     });
                                                 },
                                                 card));
    }
    if (group.variants.isEmpty()) {
        auto* hint = plainLabel(L10n::t(QStringLiteral("pe.valueHint")), card);
        hint->setObjectName(QStringLiteral("groupHint"));
        hint->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(hint);
    }
    // Without a template the rows get an editable value; with one, the value comes from the
    // template and is shown as the title alone.
    for (int v = 0; v < group.variants.size(); ++v)
        column->addWidget(variationRow(groupIndex, v, !tpl, card));
    if (!tpl) {
        auto* add = compact(L10n::t(QStringLiteral("pe.addOption")), QStringLiteral("plus.circle.fill"), false, card);
        add->setObjectName(QStringLiteral("addOption"));
        connect(add, &QPushButton::clicked, this, [this, groupIndex] {
            QTimer::singleShot(0, &m_controller, [c = QPointer<ProductsController>(&m_controller), groupIndex] {
                if (c)
                    c->addFreeVariant(groupIndex);
            });
        });
        // Leading alignment keeps the button at its natural width and puts it on the right in
        // right-to-left layouts.
        column->addWidget(add, 0, Qt::AlignLeading);
    }
    return card;
}

// Makes the card of one option: the picture tile beside title and text fields, and the price row
// below. Both indices must be in range while it is built; the callbacks keep the indices and look
// the option up again in the draft.
QWidget* ProductEditorPage::variationRow(int groupIndex, int variantIndex, bool allowCustomName, QWidget* parent)
{
    const bool dark = CatalogLook::isDark(parent);
    const ProductVariantDraft& v = m_controller.draft().variationGroups.at(groupIndex).variants.at(variantIndex);
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("variant_%1_%2").arg(groupIndex).arg(variantIndex));
    card->setAttribute(Qt::WA_StyledBackground);
    // Both arguments go into one arg() call, so the first is not searched again for place markers.
    // Option 2 of group 0 gets a rule for "#variant_0_2".
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:10px;}").arg(card->objectName(), css(insetFill(dark))));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* upper = new QHBoxLayout;
    upper->setSpacing(12);
    // The icon sits above its word: side by side they do not fit the square.
    auto* picture = new QToolButton(card);
    picture->setObjectName(QStringLiteral("variantPicture"));
    picture->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    picture->setToolTip(L10n::t(QStringLiteral("pe.variantPicture")));
    picture->setFixedSize(72, 72);
    picture->setCursor(Qt::PointingHandCursor);
    // A tile in the fields' fill and outline, the accent under the mouse.
    picture->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:1px solid %2;border-radius:10px;color:%3;"
                                          "font-size:11px;font-weight:600;}"
                                          "QToolButton:hover{background:%4;border-color:%5;}")
                               .arg(css(OrbelSurface::fieldFill(dark)), css(OrbelSurface::fieldOutline(dark)),
                                    css(OrbelSurface::ink(dark)),
                                    css(Contrast::over(OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.2 : 0.1),
                                                       OrbelSurface::fieldFill(dark))),
                                    css(OrbelSurface::accent())));
    // A picture held in the draft wins over the stored address. Missing or unreadable base64 gives
    // a null image and falls through to the address, then to the icon with its word.
    const QImage picked = pictureFromBase64(v.imageBase64);
    if (!picked.isNull()) {
        // Expanding scales the shorter side to 64: a picture of 200 by 100 becomes 128 by 64.
        picture->setIcon(QPixmap::fromImage(picked.scaled(64, 64, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
        picture->setIconSize(QSize(64, 64));
    } else if (v.imageURL && !v.imageURL->isEmpty()) {
        auto* remote = new RemoteImage(64, picture);
        // The image is a child lying on top of the button; letting the mouse pass through keeps
        // the whole tile clickable.
        remote->setAttribute(Qt::WA_TransparentForMouseEvents);
        remote->setUrlString(v.imageURL);
        // Centres the image: 72 less 64 leaves 8, so 4 on each side.
        remote->move(4, 4);
    } else {
        picture->setIcon(Icons::tinted(QStringLiteral("photo.badge.plus"), 22, OrbelSurface::accent()));
        picture->setText(L10n::t(QStringLiteral("pe.photo")));
    }
    connect(picture, &QToolButton::clicked, this, [this, groupIndex, variantIndex] { pickImage(groupIndex, variantIndex); });
    upper->addWidget(picture, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    auto* titleLine = new QHBoxLayout;
    // Counts from one for the reader: index 0 is given the number 1. The text is also captured
    // below, to return when the value is cleared.
    const QString fallbackTitle = L10n::t(QStringLiteral("pe.option")).arg(variantIndex + 1);
    auto* title = plainLabel(v.value.isEmpty() ? fallbackTitle : v.value, card);
    title->setObjectName(QStringLiteral("variantTitle"));
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    auto* minus = iconButton(QStringLiteral("minus.circle"), kRemoveTint, L10n::t(QStringLiteral("pe.removeOption")),
                             insetFill(dark), card);
    minus->setObjectName(QStringLiteral("removeVariant"));
    connect(minus, &QPushButton::clicked, this, [this, groupIndex, variantIndex] {
        // Deferred for the same reason as the group's removal; the row that holds this button is
        // the one going away.
        QTimer::singleShot(0, &m_controller, [c = QPointer<ProductsController>(&m_controller), groupIndex, variantIndex] {
            if (c)
                c->removeVariant(groupIndex, variantIndex);
        });
    });
    titleLine->addWidget(minus);
    right->addLayout(titleLine);
    QList<QWidget*> fields;
    if (allowCustomName) {
        fields << field(L10n::t(QStringLiteral("pe.value")),
                        textField(QStringLiteral("variantValue"), L10n::t(QStringLiteral("pe.valueExample")), v.value,
                                  [this, groupIndex, variantIndex, title, fallbackTitle](const QString& t) {
                                      // The title is changed in place, so it follows the typed
                                      // value without a rebuild that would take the focus from the
                                      // field. Label and field share one card and so go away
                                      // together.
                                      title->setText(t.isEmpty() ? fallbackTitle : t);
                                      edit([&](ProductDraft& x) { x.variationGroups[groupIndex].variants[variantIndex].value = t; });
                                  }, card),
                        card);
    }
    fields << field(QStringLiteral("SKU"),
                    textField(QStringLiteral("variantSku"), L10n::t(QStringLiteral("pe.skuHint")), v.sku,
                              [this, groupIndex, variantIndex](const QString& t) {
                                  edit([&](ProductDraft& x) { x.variationGroups[groupIndex].variants[variantIndex].sku = t; });
                              }, card),
                    card);
    right->addWidget(row(card, fields));
    upper->addLayout(right, 1);
    column->addLayout(upper);
    // Added to the outer column, so the prices run under the picture across the full card. The
    // indices bind them to this option.
    column->addWidget(priceFields(QStringLiteral("variantPrices"), groupIndex, variantIndex, card));
    return card;
}
