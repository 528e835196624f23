// Renders every shared control in light and dark to PNG files so the look
// can be checked by eye (build folder, screenshots/ui).
#include "ui/AppAppearance.h"
#include "ui/CoolGlass.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/DocumentFilters.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"
#include "ui/OrbelCalendarCard.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSheet.h"
#include "ui/PaymentMethodArt.h"
#include "ui/ProductHeroImage.h"
#include "ui/RemoteImage.h"
#include "ui/RepairLargeImage.h"
#include "ui/RepairPhotoLightbox.h"

#include "support/QtWait.h"
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QString shotPath(const QString& name, bool dark)
{
    QDir().mkpath(QStringLiteral(ORBEL_UI_SCREENSHOT_DIR));
    return QStringLiteral(ORBEL_UI_SCREENSHOT_DIR "/%1-%2.png").arg(name, dark ? "dark" : "light");
}

void save(QWidget* w, const QString& name, bool dark)
{
    QApplication::processEvents();
    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull()) << name.toStdString();
    ASSERT_TRUE(shot.save(shotPath(name, dark))) << name.toStdString();
}

// A plain window in the theme's background holding `content`.
std::unique_ptr<QWidget> frame(QWidget* content, QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    layout->addStretch();
    window->resize(size);
    window->show();
    return window;
}

class Screenshots : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        AppAppearance::installOnApplication();
        AppAppearance::shared().setLanguage(AppLang::es);
        AppAppearance::shared().setMode(GetParam() ? AppThemeMode::dark : AppThemeMode::light);
    }
    bool dark() const { return GetParam(); }
};

} // namespace

TEST_P(Screenshots, Select)
{
    auto* select = new OrbelSelect("Sucursal",
                                   {{1, "Casa Matriz", QStringLiteral("Panamá Centro")},
                                    {2, "Sucursal David", std::nullopt},
                                    {3, "Bodega", QStringLiteral("Almacén norte")}},
                                   "building.2", true);
    auto window = frame(select, {320, 80});
    save(window.get(), "select-placeholder", dark());
    select->setSelection(2);
    save(window.get(), "select-chosen", dark());
    QTest::mouseClick(select, Qt::LeftButton);
    save(select->popup(), "select-popup", dark());
}

TEST_P(Screenshots, CalendarField)
{
    auto* field = new OrbelCalendarField("Desde", QDateTime(QDate(2024, 5, 15), QTime(14, 35)), true);
    auto window = frame(field, {340, 110});
    save(window.get(), "calendar-field", dark());
    QTest::mouseClick(field->findChild<QAbstractButton*>("calendarButton"), Qt::LeftButton);
    save(field->card(), "calendar-card", dark());
}

TEST_P(Screenshots, FilterSheet)
{
    DocumentFilters filters;
    filters.rangeIndex = 5;
    filters.paymentStatus = "paid";
    DocumentFilterSheet sheet(DocumentFilterSheet::Kind::sales, &filters, {{1, "Central"}, {2, "David"}});
    sheet.resize(680, 640);
    sheet.show();
    save(&sheet, "filter-sheet", dark());
}

TEST_P(Screenshots, LaunchButtonAndStrip)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    auto* row = new QHBoxLayout;
    auto* none = new FilterLaunchButton;
    auto* three = new FilterLaunchButton;
    three->setCount(3);
    row->addWidget(none);
    row->addWidget(three);
    row->addStretch();
    column->addLayout(row);
    auto* strip = new FilterSummaryStrip;
    strip->setAmounts(1520.5, 1200, 320.5);
    column->addWidget(strip);
    auto window = frame(box, {420, 150});
    save(window.get(), "launch-and-strip", dark());
}

TEST_P(Screenshots, SheetChromeAndCards)
{
    OrbelSheet sheet;
    auto* header = new QHBoxLayout(sheet.header());
    header->setContentsMargins(20, 16, 20, 16);
    auto* title = new QLabel("Encabezado de hoja");
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(16);
    title->setFont(f);
    header->addWidget(title);
    auto* body = new QVBoxLayout(sheet.body());
    body->setContentsMargins(20, 20, 20, 20);
    auto* card = new CoolGlass(14);
    card->setMinimumHeight(80);
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    auto* thumb = new RemoteImage(44);
    cardLayout->addWidget(thumb);
    cardLayout->addWidget(new QLabel("Tarjeta con miniatura"));
    for (const char* art : {"PayCash", "PayCard", "PayYappy", "PayMovil"}) {
        auto* l = new QLabel;
        l->setPixmap(PaymentMethodArt::image(art, 28));
        cardLayout->addWidget(l);
    }
    body->addWidget(card);
    auto* hero = new ProductHeroImage;
    hero->setMinimumHeight(120);
    body->addWidget(hero);
    sheet.resize(520, 320);
    sheet.show();
    save(&sheet, "sheet-chrome", dark());
}

TEST_P(Screenshots, Lightbox)
{
    QWidget window;
    window.resize(640, 460);
    RepairPhotoLightbox box(&window);
    box.setSources({"", "b"}, {"Frente del equipo"});
    window.show();
    box.setIndex(0);
    ORBEL_TRY_COMPARE(box.largeImage()->state(), RepairLargeImage::State::failed);
    save(&window, "lightbox", dark());
}

INSTANTIATE_TEST_SUITE_P(Ui, Screenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });
