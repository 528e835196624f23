/*
 * Sorts a panic finding into a hardware category by searching its text for keywords, and supplies
 * the title, icon and stable string name for that category. Classification walks an ordered rule
 * table in which the first hit wins, so row order is part of the behaviour. The string name ties
 * the rest together: titles build their translation key from it, and parsing a name back compares
 * against the same names.
 */
#include "device/PanicCategory.h"

#include "core/JSONValue.h"
#include "ui/L10n.h"

#include <QLatin1StringView>

#include <array>
#include <initializer_list>

namespace {

struct Rule {
    PanicCategory category;
    std::initializer_list<QLatin1StringView> keywords;
};

// Keywords carry no word boundaries: "rf" also hits inside "interface".
const std::array<Rule, 10>& rules()
{
    using L = QLatin1StringView;
    // Order settles ties: "charging voltage" matches both the charging and power rows and becomes
    // charging because that row comes first. Keywords must be lower case, since they are compared
    // with lowercased text.
    static const std::array<Rule, 10> table{{
        {PanicCategory::storage, {L("nand"), L("ans"), L("sep"), L("storage"), L("iboot"), L("llb")}},
        {PanicCategory::charging, {L("charg"), L("tristar"), L("hydra"), L("usb"), L("magsafe")}},
        {PanicCategory::power, {L("pmic"), L("pmu"), L("vdd"), L("power"), L("voltage"), L("shutdown")}},
        {PanicCategory::radio,
         {L("baseband"), L("modem"), L("wifi"), L("wlan"), L("bluetooth"), L("sim"), L("rf"), L("gps")}},
        {PanicCategory::display, {L("display"), L("mipi"), L("backlight"), L("dcp")}},
        {PanicCategory::camera, {L("camera"), L("isp")}},
        {PanicCategory::audio, {L("audio"), L("codec"), L("mic"), L("haptic")}},
        {PanicCategory::biometrics, {L("face"), L("pearl"), L("touch id"), L("mesa")}},
        {PanicCategory::thermal, {L("thermal"), L("temp"), L("throttl")}},
        {PanicCategory::soc, {L("gpu"), L("agx"), L("soc"), L("ane"), L("aop")}},
    }};
    return table;
}

} // namespace

PanicCategory PanicCategories::classify(const QJsonObject& finding)
{
    // A missing field counts as empty text. The space keeps the end of one field and the start of
    // the other from running together into a keyword such as "usb".
    const QString text = (JSONValue::textAt(finding, "pattern_value").value_or(QString()) + QLatin1Char(' ')
                          + JSONValue::textAt(finding, "diagnosis").value_or(QString()))
                             .toLower();
    for (const Rule& rule : rules()) {
        for (QLatin1StringView keyword : rule.keywords) {
            if (text.contains(keyword))
                return rule.category;
        }
    }
    return PanicCategory::generic;
}

QString PanicCategories::title(PanicCategory category)
{
    // The raw name forms the key, for example "panic.cat.soc", so renaming a category also changes
    // its translation key.
    return L10n::t(QStringLiteral("panic.cat.") + rawValue(category));
}

QString PanicCategories::icon(PanicCategory category)
{
    switch (category) {
    case PanicCategory::storage: return QStringLiteral("internaldrive");
    case PanicCategory::power: return QStringLiteral("bolt.fill");
    case PanicCategory::charging: return QStringLiteral("battery.100.bolt");
    case PanicCategory::radio: return QStringLiteral("antenna.radiowaves.left.and.right");
    case PanicCategory::display: return QStringLiteral("iphone");
    case PanicCategory::camera: return QStringLiteral("camera");
    case PanicCategory::audio: return QStringLiteral("speaker.wave.2");
    case PanicCategory::biometrics: return QStringLiteral("faceid");
    case PanicCategory::soc: return QStringLiteral("cpu");
    case PanicCategory::thermal: return QStringLiteral("thermometer.medium");
    // Leaves the switch for the fallback icon below.
    case PanicCategory::generic: break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

QString PanicCategories::rawValue(PanicCategory category)
{
    // Indexed by enumerator value, so the entries must follow the enum's order.
    static const char* const names[] = {"storage", "power",      "charging", "radio",   "display", "camera",
                                        "audio",   "biometrics", "soc",      "thermal", "generic"};
    return QString::fromLatin1(names[int(category)]);
}

std::optional<PanicCategory> PanicCategories::fromRaw(const QString& raw)
{
    // Relies on generic being the last enumerator and the values running from 0 without gaps.
    // Matching is exact and case-sensitive; an unknown name yields nullopt, not generic.
    for (int i = 0; i <= int(PanicCategory::generic); ++i) {
        if (rawValue(PanicCategory(i)) == raw)
            return PanicCategory(i);
    }
    return std::nullopt;
}
