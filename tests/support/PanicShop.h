#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orbel::test {

class FakeBackend;

// The panic analyzer's server side, served by FakeBackend: the status, the
// analysis (a small pattern table with one pattern per component category),
// a searchable history of analyses (newest first; "q" is a case-insensitive
// substring, "%" means all), the analyses of one job sheet, the job sheet
// search and the links, and GET/PUT "job-sheet/<id>" over a list of job
// sheets kept elsewhere.
class PanicShop
{
public:
    // `customerName` turns a contact id into the name stored with an
    // analysis (empty: "Cliente #<id>").
    PanicShop(FakeBackend& server, QList<QJsonObject>& jobSheets,
              std::function<QString(qint64)> customerName = {});

    // One pattern: the text looked for (case-insensitive) and its finding.
    struct Pattern {
        QString needle;
        QString patternValue;
        QString title;
        QString diagnosis;
        QString fix;
        QString confidence;
    };
    QList<Pattern> patterns;
    QList<QString> chips;

    // Stored analyses, newest last; each the reply of "history/<id>" plus
    // the listing fields.
    QList<QJsonObject> analyses;
    // The bodies of every PUT "job-sheet/<id>", in order.
    QList<QPair<qint64, QJsonObject>> jobSheetWrites;

    // A stored analysis made as the server would make it (the seed).
    QJsonObject addAnalysis(const QString& log, qint64 contactId, const QString& filename,
                            std::optional<qint64> jobSheetId = std::nullopt, const QString& createdAt = {});

    static QList<Pattern> defaultPatterns();
    // A panic log of an iPhone that hits the patterns named by `needles`.
    static QString samplePanic(const QStringList& needles, const QString& product = QStringLiteral("iPhone15,2"));
    // Job sheets for a shop that has none (ids from 301).
    static QList<QJsonObject> seedJobSheets();

private:
    QJsonObject* findAnalysis(qint64 id);
    QJsonObject* findJob(qint64 id);
    QJsonObject listEntry(const QJsonObject& analysis) const;

    FakeBackend& m_server;
    QList<QJsonObject>& m_jobs;
    std::function<QString(qint64)> m_customerName;
    qint64 m_nextId = 1;
};

} // namespace orbel::test
