#include "core/DisplayFormat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <QString>

#include <gtest/gtest.h>

#include <limits>

#include <time.h>

namespace {

// The interface sets the default locale and the names' language to its
// own; numbers must not follow it (Arabic-Indic digits, a decimal comma),
// names must.
class DisplayFormatTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam())));
        DisplayFormat::setLanguage(QString::fromLatin1(GetParam()));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        DisplayFormat::setLanguage(QStringLiteral("es"));
    }
};

TEST_P(DisplayFormatTest, NumbersReadTheSameInEveryLanguage)
{
    struct Case
    {
        double value;
        const char* money;
        const char* quantity;
        const char* editor;
    };
    const Case cases[] = {
        {3.5, "$3.50", "3.50", "3.50"},
        {1234.5, "$1,234.50", "1,234.50", "1234.50"},
        {1234567.891, "$1,234,567.89", "1,234,567.89", "1234567.89"},
        {-5, "-$5.00", "-5", "-5.00"},
        {-1234.5, "-$1,234.50", "-1,234.50", "-1234.50"},
        {1.005, "$1.01", "1.01", "1.01"},   // half away from zero, despite 1.00499...
        {-0.004, "$0.00", "0", "0.00"},     // never "-$0.00"
        {999.995, "$1,000.00", "1,000", "1000.00"},
        {1200, "$1,200.00", "1,200", "1200.00"},
        {0, "$0.00", "0", "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DisplayFormat::money(c.value), QString::fromUtf8(c.money));
        EXPECT_EQ(DisplayFormat::quantity(c.value), QString::fromUtf8(c.quantity));
        EXPECT_EQ(DisplayFormat::amount(c.value), QString::fromUtf8(c.editor));
        // What an editor shows reads back as the value it stands for.
        EXPECT_EQ(DisplayFormat::parseAmount(DisplayFormat::amount(c.value)),
                  DisplayFormat::parseAmount(QString::fromUtf8(c.editor)));
    }
    EXPECT_EQ(DisplayFormat::percent(15), QStringLiteral("15%"));
    EXPECT_EQ(DisplayFormat::percent(12.46), QStringLiteral("12.5%"));
    EXPECT_EQ(DisplayFormat::percent(-3), QStringLiteral("-3%"));
    EXPECT_EQ(DisplayFormat::money(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("\u2014"));
    EXPECT_EQ(DisplayFormat::amount(std::numeric_limits<double>::infinity()), QString());
    EXPECT_EQ(DisplayFormat::money(-1e20), QStringLiteral("\u2014"));
    EXPECT_EQ(DisplayFormat::money(1e15), QStringLiteral("$1,000,000,000,000,000.00"));
    // An editor's largest value (a spin box sizes itself by its maximum's
    // text) keeps its sign instead of wrapping round.
    for (const double huge : {1e300, std::numeric_limits<double>::max(), 1e17}) {
        SCOPED_TRACE(huge);
        EXPECT_TRUE(DisplayFormat::amount(huge).front().isDigit()) << DisplayFormat::amount(huge).toStdString();
        // As money it is no figure at all: beyond what money can be.
        EXPECT_EQ(DisplayFormat::money(huge), QStringLiteral("\u2014"));
        EXPECT_EQ(DisplayFormat::money(-huge), QStringLiteral("\u2014"));
        EXPECT_EQ(DisplayFormat::number(huge), QStringLiteral("\u2014"));
        EXPECT_TRUE(DisplayFormat::amount(-huge).startsWith(QStringLiteral("-9"))) << DisplayFormat::amount(-huge).toStdString();
        EXPECT_FALSE(DisplayFormat::percent(huge).startsWith(QLatin1Char('-')));
    }
}

TEST_P(DisplayFormatTest, TypedAmountsReadWithEitherSeparator)
{
    struct Case
    {
        const char* typed;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"3.50", 3.5},         {"3,50", 3.5},       {"$1,234.50", 1234.5}, {"1.234,50", 1234.5},
        {" 12 ", 12},          {"-$5.00", -5},      {"1.234.567", 1234567}, {"\u22122,5", -2.5},
        {"", std::nullopt},    {"$", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e5", std::nullopt}, {"3.5x", std::nullopt}, {"--3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<double> read = DisplayFormat::parseAmount(QString::fromUtf8(c.typed));
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *c.value);
        }
    }
}

// What the program writes reads back as the same amount; a decimal comma
// still reads as one; a text that reads two ways is refused with both.
TEST_P(DisplayFormatTest, GroupedAmountsReadAsTheProgramWritesThem)
{
    struct Case
    {
        const char* typed;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1,200", 1200},        {"1,234", 1234},         {"1,500", 1500},       {"-1,500", -1500},
        {"$1,500.00", 1500},    {"1,234,567.89", 1234567.89}, {"12,5", 12.5},  {"0,500", 0.5},
        {"1234,567", 1234.567}, {"1.5", 1.5},            {"1.50", 1.5},         {"1.2345", 1.2345},
        {"١٬٥٠٠", 1500},         {"٣٫٥٠", 3.5},
        {"۱۲", 12},   {"1,2,3", std::nullopt}, {"12,34,567", std::nullopt},
        {"1.234,5,6", std::nullopt}, {"1٬2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QString why;
        const std::optional<double> read = DisplayFormat::parseAmount(QString::fromUtf8(c.typed), &why);
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *c.value);
            EXPECT_TRUE(why.isEmpty());
        } else {
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.typed))) << why.toStdString();
        }
    }
    // Every money and quantity text the program shows reads back as its value.
    for (const double v : {1200.0, 1500.0, 1234.5, 1234567.89, 999.0, 0.5, -2500.0}) {
        SCOPED_TRACE(v);
        EXPECT_DOUBLE_EQ(DisplayFormat::parseAmount(DisplayFormat::money(v)).value_or(-1), v);
        EXPECT_DOUBLE_EQ(DisplayFormat::parseAmount(DisplayFormat::quantity(v)).value_or(-1), v);
        EXPECT_DOUBLE_EQ(DisplayFormat::parseAmount(DisplayFormat::number(v)).value_or(-1), v);
    }
    // A lone point before three digits is a thousand to some, a fraction to
    // others: refused, naming both and how to write each.
    QString why;
    EXPECT_FALSE(DisplayFormat::parseAmount(QStringLiteral("1.500"), &why).has_value());
    EXPECT_TRUE(why.contains(QStringLiteral("1500"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("1.5"))) << why.toStdString();
    const QString lang = QString::fromLatin1(GetParam());
    EXPECT_TRUE(lang == QLatin1String("es") ? why.contains(QStringLiteral("puede ser"))
                : lang == QLatin1String("en") ? why.contains(QStringLiteral("could be"))
                                              : why.contains(QStringLiteral("قد يعني")))
        << why.toStdString();
}

TEST_P(DisplayFormatTest, DatesNameTheMonthInTheLanguageWithLatinDigits)
{
    const QDateTime moment(QDate(2026, 12, 14), QTime(21, 36, 4));
    const QString lang = QString::fromLatin1(GetParam());
    const QString month = lang == QLatin1String("es") ? QStringLiteral("dic")
                          : lang == QLatin1String("en") ? QStringLiteral("Dec")
                                                        : QStringLiteral("ديسمبر");
    // Arabic opens with a right-to-left mark, so its order holds in any row.
    const QString mark = lang == QLatin1String("ar") ? QString(QChar(0x200F)) : QString();
    EXPECT_EQ(DisplayFormat::shortDate(moment.date()), mark + QStringLiteral("14 %1 2026").arg(month));
    EXPECT_EQ(DisplayFormat::longDate(moment), mark + QStringLiteral("14 %1 2026, 21:36").arg(month));
    EXPECT_EQ(DisplayFormat::shortDate(QDate()), QString());
    EXPECT_EQ(DisplayFormat::longDate(QDateTime()), QString());
}

// Times the till keeps itself are in UTC, marked so; the server's are the
// shop's own wall time, unmarked. Either is shown in the shop's time: an
// offline sale made at 6:53 in Panama is not listed at 11:53.
TEST(DisplayFormatZones, MarkedTimesAreShownInTheShopsOwnTime)
{
    const QByteArray zone = qgetenv("TZ");
    const auto restore = qScopeGuard([zone] {
        qputenv("TZ", zone);
        ::tzset();
    });
    qputenv("TZ", "Etc/GMT+5");
    ::tzset();
    const struct {
        const char* raw;
        QDateTime shown;
    } cases[] = {
        {"2026-12-18T11:53:00Z", QDateTime(QDate(2026, 12, 18), QTime(6, 53))},
        {"2026-12-18T11:53:00+00:00", QDateTime(QDate(2026, 12, 18), QTime(6, 53))},
        {"2026-12-18T01:30:00Z", QDateTime(QDate(2026, 12, 17), QTime(20, 30))},
        {"2026-12-18 06:50:19", QDateTime(QDate(2026, 12, 18), QTime(6, 50))},
        {"2026-12-18T06:50:19", QDateTime(QDate(2026, 12, 18), QTime(6, 50))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(DisplayFormat::dateText(QString::fromLatin1(c.raw)), DisplayFormat::longDate(c.shown));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DisplayFormatTest, ::testing::Values("es", "en", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
