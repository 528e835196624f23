/*
 * Finds the catalog option that fits a free text or a device type, and derives such a type and a
 * model name from a device exam. Both matchers compare names in the form folded() gives, leave out
 * generic names, and try exact equality over the whole list before they accept a partial match.
 * Among equals the earlier option wins, so the order of the list matters.
 */
#include "repair/RepairCatalogMatch.h"

#include <QTextBoundaryFinder>

namespace RepairCatalogMatch {

// Decomposing splits an accented letter into its base and a mark, and the marks are dropped: "
// Teléfono" becomes "telefono".
QString folded(const QString& text)
{
    const QString decomposed = text.trimmed().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.normalized(QString::NormalizationForm_C).toLower();
}

// Expects a name that has been through folded(): the comparison is exact, so "Otro" would not be
// recognised.
bool isGeneric(const QString& foldedName)
{
    static const QStringList generic{QStringLiteral("otro"),    QStringLiteral("other"),   QStringLiteral("others"),
                                     QStringLiteral("varios"),  QStringLiteral("misc"),    QStringLiteral("n/a"),
                                     QStringLiteral("na"),      QStringLiteral("ninguno"), QStringLiteral("sin tipo"),
                                     QStringLiteral("unknown")};
    return generic.contains(foldedName);
}

// Counts what a reader sees as characters, so a letter with a separate combining accent is one.
// The finder starts at 0 and each further boundary closes one character.
int characters(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<RepairOption> fuzzyMatch(const QString& text, const QList<RepairOption>& options)
{
    const QString q = folded(text);
    const int qLength = characters(q);
    if (qLength < 2)
        return std::nullopt;
    // The pointers refer into the caller's list, which outlives this call; the result is a copy.
    QList<QPair<QString, const RepairOption*>> candidates;
    for (const RepairOption& option : options) {
        const QString name = folded(option.name);
        if (!isGeneric(name))
            candidates.append({name, &option});
    }
    for (const auto& [name, option] : candidates) {
        if (name == q)
            return *option;
    }
    for (const auto& [name, option] : candidates) {
        // A name needs four characters for a partial match. A short text may be part of the name
        // ("pan" finds "pantalla"), but the name may be part of the text only from five characters
        // on ("pantalla rota" finds "pantalla").
        if (characters(name) >= 4 && (name.contains(q) || (qLength >= 5 && q.contains(name))))
            return *option;
    }
    return std::nullopt;
}

QStringList deviceTypeSynonyms(const QString& type)
{
    const QString key = folded(type);
    if (key == QLatin1String("iphone"))
        return {QStringLiteral("iphone"), QStringLiteral("telefono"), QStringLiteral("celular"), QStringLiteral("smartphone")};
    if (key == QLatin1String("ipad"))
        return {QStringLiteral("ipad"), QStringLiteral("tablet")};
    if (key == QLatin1String("apple watch"))
        return {QStringLiteral("watch"), QStringLiteral("reloj"), QStringLiteral("apple watch")};
    // An unlisted type stands for itself, folded like the names it is compared with.
    return {key};
}

std::optional<RepairOption> matchDeviceType(const QString& type, const QList<RepairOption>& devices)
{
    const QStringList synonyms = deviceTypeSynonyms(type);
    QList<QPair<QString, const RepairOption*>> candidates;
    for (const RepairOption& option : devices) {
        const QString name = folded(option.name);
        if (!isGeneric(name))
            candidates.append({name, &option});
    }
    for (const auto& [name, option] : candidates) {
        if (synonyms.contains(name))
            return *option;
    }
    for (const auto& [name, option] : candidates) {
        for (const QString& synonym : synonyms) {
            // The length check keeps short types to exact matches, and an empty one from matching
            // everything, since every string contains the empty string.
            if (characters(synonym) >= 4 && name.contains(synonym))
                return *option;
        }
    }
    return std::nullopt;
}

// A known id is replaced where it stands and a new one goes to the end; options absent from the
// incoming list stay. If an id comes twice, the later entry wins.
void mergeOptions(const QList<RepairOption>& incoming, QList<RepairOption>& list)
{
    for (const RepairOption& option : incoming) {
        auto it = std::find_if(list.begin(), list.end(), [&](const RepairOption& o) { return o.id == option.id; });
        if (it != list.end())
            *it = option;
        else
            list.append(option);
    }
}

QString examDeviceType(const PanicIPhoneBridge::Exam& exam)
{
    const QString hay = QStringList{exam.productType, exam.model, exam.deviceName}.join(QLatin1Char(' ')).toLower();
    QString cls;
    for (const auto& [label, value] : exam.values) {
        if (label == QLatin1String("Clase")) {
            cls = value.toLower();
            break;
        }
    }
    // The order decides when several words occur: iPad, then Apple Watch, then iPod, with iPhone
    // for the rest.
    if (hay.contains(QLatin1String("ipad")) || cls.contains(QLatin1String("ipad")))
        return QStringLiteral("iPad");
    if (hay.contains(QLatin1String("watch")) || cls.contains(QLatin1String("watch")))
        return QStringLiteral("Apple Watch");
    if (hay.contains(QLatin1String("ipod")))
        return QStringLiteral("iPod");
    return QStringLiteral("iPhone");
}

QString examModelName(const PanicIPhoneBridge::Exam& exam)
{
    if (!exam.model.isEmpty())
        return exam.model;
    if (!exam.productType.isEmpty())
        return exam.productType;
    return QStringLiteral("iPhone");
}

} // namespace RepairCatalogMatch
