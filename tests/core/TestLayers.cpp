// The program's layers, read from its own build: every file under src/
// includes only headers of its own library or of the libraries it links
// (directly or through them), and no two units include each other. The
// build writes what each target compiles and links (cmake/LinkGraph.cmake);
// this test reads that and the sources.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct LinkGraph {
    QHash<QString, QStringList> targetsOf; // absolute source path -> the targets compiling it
    QHash<QString, QStringList> links; // target -> targets it links
};

LinkGraph readGraph(const QString& path)
{
    LinkGraph graph;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return graph;
    QString current;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        const QString kind = line.left(space);
        const QString value = line.mid(space + 1);
        if (kind == QLatin1String("target")) {
            current = value;
            graph.links.insert(current, {});
        } else if (kind == QLatin1String("link")) {
            graph.links[current].append(value);
        } else if (kind == QLatin1String("source")) {
            graph.targetsOf[value].append(current);
        }
    }
    return graph;
}

QSet<QString> reachable(const LinkGraph& graph, const QString& target)
{
    QSet<QString> seen{target};
    QStringList pending{target};
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        for (const QString& link : graph.links.value(next)) {
            if (!seen.contains(link)) {
                seen.insert(link);
                pending.append(link);
            }
        }
    }
    return seen;
}

// The project's own headers a file includes, as absolute paths.
QStringList includesOf(const QString& path, const QString& srcDir)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    QStringList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = include.match(QString::fromUtf8(file.readLine()));
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        const QString beside = QFileInfo(path).absolutePath() + QLatin1Char('/') + name;
        const QString underSrc = srcDir + QLatin1Char('/') + name;
        if (QFileInfo::exists(beside))
            out << QFileInfo(beside).canonicalFilePath();
        else if (QFileInfo::exists(underSrc))
            out << QFileInfo(underSrc).canonicalFilePath();
    }
    return out;
}

// A unit is a header and its source: "ui/OrbelSelect".
QString unitOf(const QString& path)
{
    const QFileInfo info(path);
    QString base = info.completeBaseName();
    if (base.endsWith(QLatin1String("_p")))
        base.chop(2);
    return info.absolutePath() + QLatin1Char('/') + base;
}

QString shown(const QString& path, const QString& srcDir)
{
    return QDir(srcDir).relativeFilePath(path);
}

class Layers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        srcDir = QFileInfo(QStringLiteral(ORBEL_PROJECT_DIR "/src")).canonicalFilePath();
        graph = readGraph(QStringLiteral(ORBEL_LINK_GRAPH));
        ASSERT_FALSE(graph.targetsOf.isEmpty()) << "no link graph at " ORBEL_LINK_GRAPH;
        QDirIterator it(srcDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QFileInfo(it.next()).canonicalFilePath();
        files.sort();
    }

    // A header listed by no target belongs to the targets of its unit's source.
    QStringList targetsOf(const QString& path) const
    {
        const QStringList direct = graph.targetsOf.value(path);
        if (!direct.isEmpty())
            return direct;
        return graph.targetsOf.value(unitOf(path) + QStringLiteral(".cpp"));
    }

    QString srcDir;
    LinkGraph graph;
    QStringList files;
};

TEST_F(Layers, EveryIncludeReachesOnlyALibraryItsFileLinks)
{
    QStringList unowned;
    QStringList upward;
    QHash<QString, QSet<QString>> reach;
    for (const QString& file : files) {
        const QStringList owners = targetsOf(file);
        if (owners.isEmpty())
            unowned << shown(file, srcDir);
        for (const QString& own : owners) {
            if (!reach.contains(own))
                reach.insert(own, reachable(graph, own));
            for (const QString& header : includesOf(file, srcDir)) {
                // A header compiled by several targets (a plugin's interface)
                // is reached through any of them.
                const QStringList theirs = targetsOf(header);
                const bool reached = theirs.isEmpty()
                    || std::any_of(theirs.cbegin(), theirs.cend(), [&](const QString& t) { return reach.value(own).contains(t); });
                if (!reached) {
                    upward << QStringLiteral("%1 (%2) includes %3 (%4)")
                                  .arg(shown(file, srcDir), own, shown(header, srcDir), theirs.join(QLatin1Char('/')));
                }
            }
        }
    }
    EXPECT_TRUE(unowned.isEmpty()) << "files no target compiles:\n  " << unowned.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(upward.isEmpty()) << "includes of a library not linked:\n  " << upward.join(QStringLiteral("\n  ")).toStdString();
}

// A pair of units that include each other is one job cut in two, or two
// jobs that each read the other's insides: split the shared piece into a
// header both may include, or fold the pair into one unit.
TEST_F(Layers, NoTwoUnitsIncludeEachOther)
{
    QHash<QString, QSet<QString>> uses; // unit -> units it includes
    for (const QString& file : files) {
        const QString unit = unitOf(file);
        for (const QString& header : includesOf(file, srcDir)) {
            const QString other = unitOf(header);
            if (other != unit)
                uses[unit].insert(other);
        }
    }
    QStringList pairs;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        for (const QString& other : it.value()) {
            if (it.key() < other && uses.value(other).contains(it.key()))
                pairs << shown(it.key(), srcDir) + QStringLiteral(" <-> ") + shown(other, srcDir);
        }
    }
    EXPECT_TRUE(pairs.isEmpty()) << "units that include each other:\n  " << pairs.join(QStringLiteral("\n  ")).toStdString();
}

} // namespace
