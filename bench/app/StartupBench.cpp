// Cold start of the real program on a shop-sized account: 100,000 products,
// 20,000 contacts and 30,000 sales, sealed. The account is built once through
// the real store and sync ingest (a "bootstrap" download from FakeBackend) and
// kept in the build folder; every run restores a copy of it, starts
// `orbelpos` on the offscreen platform with the stored session against a
// FakeBackend that answers at once, and reads the program's start-up marks
// (log category "orbelpos.startup"): first painted frame, store opened, shell
// shown, and the vault's reveal. Each figure is also given as a ratio to a
// bare reveal (read, AES-256-GCM open, write) of the same sealed file timed in
// the same run, so a loaded machine moves both alike.
//
// ORBEL_BENCH_RUNS=n sets the number of runs (default 7); removing the cache
// folder (printed at start) rebuilds the account. ORBEL_BENCH_PERF=file runs
// the program under `perf record` instead, to see where its start goes;
// ORBEL_BENCH_PROGRAM=path times another build of the program.

#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "store/LocalVault.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

#include "BenchTargets.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using orbel::test::FakeBackend;

namespace {

// The three counts hold together. saleRow wraps its product and contact numbers with kProducts and
// kContacts, so each sale points at rows that were built, and buildAccount wants at least their
// sum, 150,000, in the store before it keeps the account.
constexpr int kProducts = 100'000;
constexpr int kContacts = 20'000;
constexpr int kSales = 30'000;
// Bump when the account's make-up changes, so an older cache is rebuilt.
constexpr int kCacheVersion = 3;
// The same name goes into the settings, the saved connection, the store's scope and the profile
// that serveSession answers. If one of them differed, the restored session and its store would no
// longer belong to the user the server names.
const QString kUser = QStringLiteral("caja1");
const QString kToken = QStringLiteral("tok-bench");

// productRow draws from these lists with a fixed seed, so a word added, removed or moved gives a
// different account. With 24 kinds, 16 brands, 16 models and a number from 1 to 999 there are
// about 6.1 million possible names, so few of the 100,000 products share one.
const QStringList kKinds = {"Funda", "Mica", "Cargador", "Cable", "Pantalla", "Batería", "Audífonos", "Bocina",
                            "Protector", "Adaptador", "Soporte", "Memoria", "Teclado", "Mouse", "Cámara", "Tapa",
                            "Flex", "Conector", "Router", "Impresora", "Tinta", "Camisa", "Zapato", "Lámpara"};
const QStringList kBrands = {"Samsung", "Apple", "Xiaomi", "Huawei", "Motorola", "Oppo", "Honor", "Nokia",
                             "Sony", "LG", "Logitech", "Kingston", "TP-Link", "HP", "Epson", "Anker"};
const QStringList kModels = {"A54", "A14", "S23", "Note 12", "Redmi 12C", "iPhone 12", "iPhone 13 Pro",
                             "Moto G32", "P30 Lite", "USB-C", "Lightning", "65W", "20W", "128GB", "XL", "Pro"};
const QStringList kCategories = {"Accesorios", "Repuestos", "Cómputo", "Audio", "Redes", "Oficina", "Ropa", "Hogar"};

// Nanoseconds on the system's monotonic clock, which changes to the wall clock do not move. Other
// processes on the machine read the same clock, which is what lets runProgram subtract a start
// taken here from marks the program printed.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// An unset or empty ORBEL_BENCH_CACHE falls back to the folder set at build time. BM_ColdStart
// deletes this whole folder when it finds no usable ready file, so the variable must name a folder
// that holds nothing else.
QString cacheRoot()
{
    const QString env = qEnvironmentVariable("ORBEL_BENCH_CACHE");
    return env.isEmpty() ? QStringLiteral(ORBEL_BENCH_CACHE_DIR) : env;
}
// The live home: main points HOME here, and each run wipes it and fills it again from the
// snapshot.
QString homeDir() { return cacheRoot() + QStringLiteral("/home"); }
QString snapshotDir() { return cacheRoot() + QStringLiteral("/snapshot"); }
// Written as the last step of buildAccount, so its presence means that the snapshot beside it was
// finished.
QString readyFile() { return cacheRoot() + QStringLiteral("/ready"); }

// Copies file by file and merges into what is already there: files that exist only in `to` stay,
// and empty folders are not carried over. Callers that need an exact copy remove the target first.
// It stops at the first failed copy and leaves the target half filled, so a false result means the
// target must not be used.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // What is left after cutting `from` keeps its leading slash: with from = "/c/home", the
        // source "/c/home/data/a" gives to + "/data/a".
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so an existing target has to go first.
        QFile::remove(target);
        if (!QFile::copy(source, target)) {
            fprintf(stderr, "could not copy %s\n", qPrintable(source));
            return false;
        }
    }
    return true;
}

// Takes its draws from the caller's generator, so a product depends on the seed and on how many
// draws came before it. A draw added here changes the products that follow as well.
QJsonObject productRow(QRandomGenerator& random, int i)
{
    // The first arg call fills %1 to %3 in one pass, and the second fills %4, the lowest marker
    // then left.
    const QString name = QStringLiteral("%1 %2 %3 %4")
                             .arg(kKinds.at(random.bounded(kKinds.size())), kBrands.at(random.bounded(kBrands.size())),
                                  kModels.at(random.bounded(kModels.size())))
                             .arg(random.bounded(1, 1000));
    // Drawn in whole cents, 100 to 19,999, so prices run from 1.00 to 199.99.
    const double price = random.bounded(100, 20000) / 100.0;
    // The sku is "750" and the number padded to ten digits, so product 42 gets 7500000000042, and
    // its single variation carries the same code. The variation's id is 1,000,000 plus the
    // product's; saleRow works it out by the same sum, so the two must change together. The minute
    // of updated_at is i % 60: product 75 gets 10:15.
    return QJsonObject{
        {"id", i},
        {"name", name},
        {"sku", QStringLiteral("750%1").arg(i, 10, 10, QLatin1Char('0'))},
        {"enable_stock", 1},
        {"image_url", QStringLiteral("https://tienda.example/uploads/img/%1_producto.jpg").arg(i)},
        {"updated_at", QStringLiteral("2026-03-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {"category", QJsonObject{{"name", kCategories.at(random.bounded(kCategories.size()))}}},
        {"brand", QJsonObject{{"name", kBrands.at(random.bounded(kBrands.size()))}}},
        {"unit", QJsonObject{{"short_name", "Pc"}}},
        {"product_variations",
         QJsonArray{QJsonObject{{"variations",
                                 QJsonArray{QJsonObject{{"id", 1'000'000 + i},
                                                        {"name", "DUMMY"},
                                                        {"sub_sku", QStringLiteral("750%1").arg(i, 10, 10, QLatin1Char('0'))},
                                                        {"sell_price_inc_tax", price},
                                                        {"dpp_inc_tax", price / 2},
                                                        {"variation_location_details",
                                                         QJsonArray{QJsonObject{{"qty_available", random.bounded(0, 50)}}}}}}}}}},
    };
}

// Uses no random draws, so contacts can change without moving the products. The mobile is a 6 and
// the number padded to seven digits: contact 42 gets 60000042. The name follows the pattern that
// saleRow repeats in contact_name.
QJsonObject contactRow(int i)
{
    return QJsonObject{{"id", i},
                       {"name", QStringLiteral("Cliente %1").arg(i)},
                       {"type", "customer"},
                       {"mobile", QStringLiteral("6%1").arg(i, 7, 10, QLatin1Char('0'))},
                       {"sell_due", 0},
                       {"updated_at", "2026-03-01 10:00:00"}};
}

QJsonObject saleRow(int i, const QString& date)
{
    QJsonArray lines;
    for (int n = 0; n < 3; ++n) {
        // The remainder runs from 0 to 99,999 and the added 1 turns it into an id that
        // buildAccount made. Sale 1 gets products 8, 21 and 34; the steps of 13 keep the three
        // lines of a sale on different products.
        const int product = 1 + (i * 7 + n * 13) % kProducts;
        lines.append(QJsonObject{{"product_id", product},
                                 {"variation_id", 1'000'000 + product},
                                 {"product_name", QStringLiteral("Producto %1").arg(product)},
                                 {"quantity", 1 + n},
                                 {"unit_price_inc_tax", 12.75},
                                 {"line_discount_amount", 0}});
    }
    // The contact wraps in the same way: sale 20,000 has remainder 0 and goes to contact 1. The
    // one payment equals final_total, which agrees with the "paid" status.
    return QJsonObject{{"id", i},
                       {"invoice_no", QStringLiteral("F-%1").arg(i)},
                       {"contact_id", 1 + i % kContacts},
                       {"contact_name", QStringLiteral("Cliente %1").arg(1 + i % kContacts)},
                       {"final_total", 25.5},
                       {"transaction_date", date},
                       {"payment_status", "paid"},
                       {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 25.5}}}},
                       {"sell_lines", lines}};
}

// What the program asks at start with a stored session: the profile, the
// business, and empty lists for everything else (the launch sync).
void serveSession(FakeBackend& server)
{
    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}}));
    // The username and business 1 repeat what buildAccount stores for the session, so the profile
    // read at start confirms the account that is already open.
    const QJsonObject profile{{"id", 3},           {"username", kUser},     {"first_name", "Ana"},
                              {"last_name", "Ruiz"}, {"is_admin", true},      {"permissions", QJsonArray{}},
                              {"business_id", 1}};
    server.on("GET", "user/loggedin", FakeBackend::Reply::json(QJsonObject{{"data", profile}}));
    server.on("GET", "business-details",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 1}, {"name", "Tienda Centro"}}}}));
    server.on("GET", "business-location",
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Central"}}}}}));
}

// Downloads the whole account into the cache's home through the sync engine,
// stores the session the program will find, seals, and snapshots the home.
bool buildAccount()
{
    // Runs the steps in a fixed order: serve the rows, store the session, open the store,
    // download, check, seal, copy, and write the ready file last. A failure on the way returns
    // false without a ready file, so the next start begins from nothing.
    fprintf(stderr, "building the account in %s (once)...\n", qPrintable(cacheRoot()));
    QElapsedTimer took;
    took.start();
    FakeBackend server;
    serveSession(server);
    // The fixed seed gives the same products at each rebuild, so figures from before and after a
    // rebuild can be compared. The sales' dates are not fixed in this way; they follow the current
    // date.
    QRandomGenerator random(20261214);
    QList<QJsonObject> products;
    products.reserve(kProducts);
    for (int i = 1; i <= kProducts; ++i)
        products << productRow(random, i);
    QList<QJsonObject> contacts;
    for (int i = 1; i <= kContacts; ++i)
        contacts << contactRow(i);
    QList<QJsonObject> sales;
    // Spreads the sales from 1 January up to yesterday. On 10 January days is 9, the offsets run
    // from 0 to 8 and the dates from the 1st to the 9th. On 1 January the difference is 0, and the
    // lower bound of 1 keeps i % days from dividing by zero; the sales then all fall on that day.
    const QDate yearStart(QDate::currentDate().year(), 1, 1);
    const int days = std::max<int>(1, int(yearStart.daysTo(QDate::currentDate())));
    for (int i = 1; i <= kSales; ++i) {
        const QString date = yearStart.addDays(i % days).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00");
        sales << saleRow(i, date);
    }
    server.onPaged("product", products, 100);
    server.onPaged("contactapi", contacts, 100);
    server.onPaged("sell", sales, 100);

    // Comes before the first secret is saved below. The snapshot is a plain copy of files, so a
    // token or vault key kept anywhere else would not come back with it.
    platform::SecretStore::setForceFileStore(true);
    QSettings settings;
    settings.setValue(QStringLiteral("orbelpos_username"), kUser);
    settings.setValue(QStringLiteral("orbelpos_business_id"), 1);
    settings.setValue(QStringLiteral("orbelpos_is_admin"), true);
    // The address holds the port this server happened to get. It is also stored with the
    // connection and the scope, so later runs must listen on that same port; this is why the ready
    // file records it.
    settings.setValue(QStringLiteral("orbelpos_update_host"), server.baseUrl().toString());
    // QSettings may hold changes in memory for a while. They must be on disk before copyTree runs,
    // or the snapshot could lack the session.
    settings.sync();
    KeychainHelper::save(kToken, QStringLiteral("orbelpos_access_token"));
    POSConnection::save(server.baseUrl(), kUser);
    // A false answer from activateScope is not fatal by itself; the build gives up only when there
    // is no store to write to either.
    if (!AppDatabase::shared().activateScope(server.baseUrl(), kUser, 1) && !AppDatabase::shared().store()) {
        fprintf(stderr, "no store could open\n");
        return false;
    }
    {
        // The engine lives in a block of its own, so it is gone before the rows are counted and
        // the vault is sealed.
        SyncEngine engine(AppDatabase::shared());
        engine.setTokenProvider([] { return kToken; });
        engine.setPermissionCheck([](const QStringList&) { return true; });
        // Waits for the download, up to an hour, and then for the rows still queued for the store,
        // up to ten minutes. The phase is looked at after both, and anything but ready abandons
        // the build.
        orbel::test::awaitTask(engine.syncNow(QStringLiteral("bootstrap")), 60 * 60 * 1000);
        orbel::test::awaitTask(engine.drainIngest(), 10 * 60 * 1000);
        if (engine.phase() != SyncEngine::Phase::ready) {
            fprintf(stderr, "the download did not end ready\n");
            return false;
        }
    }
    // Stays 0 if the query yields no row, which then fails the check below. The check asks for at
    // least 150,000 rows, so extra rows do no harm while a download cut short is caught.
    qint64 stored = 0;
    AppDatabase::shared().store()->query(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM ob_sku)+(SELECT COUNT(*) FROM ob_party)+(SELECT COUNT(*) FROM "
                       "ob_ticket)"),
        {}, [&](const SQLiteRow& r) { stored = r.int64(0); });
    if (stored < kProducts + kContacts + kSales) {
        fprintf(stderr, "only %lld rows stored\n", static_cast<long long>(stored));
        return false;
    }
    // Sealing has to come before the copy: the runs time the reveal of a sealed file, and
    // sealedDatabase looks for one in the restored home. The old snapshot is removed because
    // copyTree would leave its stale files among the new ones.
    AppDatabase::shared().sealVault();
    QDir(snapshotDir()).removeRecursively();
    if (!copyTree(homeDir(), snapshotDir()))
        return false;
    QFile ready(readyFile());
    if (!ready.open(QIODevice::WriteOnly))
        return false;
    // Two fields in text, the cache version and the port, such as "3 41234". cachedPort splits on
    // the single space and turns down any other number of fields.
    ready.write(QByteArray::number(kCacheVersion) + ' ' + QByteArray::number(server.port()) + '\n');
    fprintf(stderr, "account built in %.0f s\n", took.elapsed() / 1000.0);
    return true;
}

// The cached account's port, or 0 when there is none (or an older one).
quint16 cachedPort()
{
    // For "3 41234" this returns 41234. A missing file, a wrong number of fields, another version
    // or a port that is not a number all give 0, which can stand for "none" because no server is
    // reached on port 0.
    QFile ready(readyFile());
    if (!ready.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = ready.readAll().trimmed().split(' ');
    if (fields.size() != 2 || fields.at(0).toInt() != kCacheVersion)
        return 0;
    return quint16(fields.at(1).toUInt());
}

QString sealedDatabase()
{
    // QDir::Size sorts the largest first, so with several sealed files the biggest one is
    // measured. With none the path is empty, bareRevealMs cannot open it, and the run stops there.
    const QDir dir(SQLiteStore::storeDirectory());
    const QStringList sealed = dir.entryList({QStringLiteral("*.sealed")}, QDir::Files, QDir::Size);
    return sealed.isEmpty() ? QString() : dir.filePath(sealed.first());
}

// Read, AES-256-GCM open and write of the sealed file, a megabyte at a time
// (whole-file buffers cost more in page faults than the cipher itself): the
// least a reveal does. No fsync.
double bareRevealMs(const QString& sealedPath)
{
    // The key is read before the clock starts, so fetching it is not part of the figure.
    const QByteArray key = platform::SecretStore::shared().read(LocalVault::keyItemName()).data;
    const QString outPath = cacheRoot() + QStringLiteral("/bare.plain");
    const qint64 start = monotonicNs();
    QFile in(sealedPath);
    QFile out(outPath);
    // AES-256 needs a key of exactly 32 bytes, and OpenSSL is handed only a pointer, so the length
    // has to be checked here. Unbuffered files spare a second copy through QFile's own buffer, as
    // the loop already works in large pieces. A result of -1 means failure to the caller.
    if (key.size() != 32 || !in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    // The file is 4 leading bytes, a 12-byte nonce, the cipher text and a 16-byte tag. A file of
    // 1,048,608 bytes thus holds 1,048,576 of cipher text, from offset 16 up to the tag at
    // 1,048,592.
    const qint64 cipherSize = in.size() - 4 - 12 - 16;
    unsigned char nonce[12];
    unsigned char tag[16];
    in.seek(4);
    in.read(reinterpret_cast<char*>(nonce), 12);
    // The tag sits at the end but is fetched before the loop, which can then read the cipher text
    // straight through from offset 16.
    in.seek(16 + cipherSize);
    in.read(reinterpret_cast<char*>(tag), 16);
    in.seek(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Done in three steps because the nonce's length must be set after the cipher is chosen and
    // before the nonce itself is given.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1;
    QByteArray cipher(1 << 20, Qt::Uninitialized);
    // As large as the input buffer is enough, because GCM gives out as many bytes as it takes in.
    QByteArray plain(1 << 20, Qt::Uninitialized);
    // Cipher text of 2.5 MiB goes through as pieces of 1, 1 and 0.5 MiB. The first short read,
    // cipher error or short write clears `ok` and ends the loop.
    for (qint64 left = cipherSize; ok && left > 0;) {
        const int piece = int(std::min<qint64>(cipher.size(), left));
        int written = 0;
        ok = in.read(cipher.data(), piece) == piece
            && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &written,
                                 reinterpret_cast<const unsigned char*>(cipher.constData()), piece) == 1
            && out.write(plain.constData(), written) == written;
        left -= piece;
    }
    int finalLen = 0;
    // The tag must be set before the final call, which succeeds only if the tag matches everything
    // decrypted. A wrong key or a changed byte therefore ends in -1 and not in a time.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()), &finalLen) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Closed before the clock is read, so closing counts as part of the write; deleting the file
    // comes after and does not.
    out.close();
    const double ms = (monotonicNs() - start) / 1e6;
    QFile::remove(outPath);
    return ok ? ms : -1;
}

// What one start gave. `failure` is filled in when `ok` is false, and `ok` rests on the shell's
// mark alone, so other marks may be missing from a good run.
struct Marks
{
    QHash<QString, qint64> at; // first time of each mark, ns after the process start
    bool ok = false;
    QString failure;
};

// One cold start of the program; ends it (SIGTERM, which seals) once the shell shows.
Marks runProgram(quint16 port)
{
    // The stored account names its server by address and port, so this run must take over that
    // very port. If another process holds it, the program could not reach its server, and the run
    // ends before starting it.
    Marks marks;
    FakeBackend server;
    if (!server.listenOn(port)) {
        marks.failure = QStringLiteral("port %1 is taken; remove %2 to rebuild the account").arg(port).arg(cacheRoot());
        return marks;
    }
    serveSession(server);

    QProcess program;
    // Starts from this process's own environment, so the program inherits the home and secret
    // store that main set. The logging rule turns the marks on, and the message pattern gives them
    // the exact prefix the reader below looks for.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orbelpos.startup.info=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    program.setProcessEnvironment(env);
    // Standard error arrives in arbitrary pieces, so a line may be split between two reads. The
    // unfinished tail waits here for the next one.
    QByteArray buffered;
    QEventLoop loop;
    QObject::connect(&program, &QProcess::readyReadStandardError, &loop, [&] {
        buffered += program.readAllStandardError();
        qsizetype end = 0;
        while ((end = buffered.indexOf('\n')) >= 0) {
            const QByteArray line = buffered.left(end).trimmed();
            buffered.remove(0, end + 1);
            if (!line.startsWith("orbelpos.startup: "))
                continue;
            // 18 is the length of "orbelpos.startup: ", so what remains is the mark's name and its
            // time in nanoseconds.
            const QList<QByteArray> fields = line.mid(18).split(' ');
            if (qEnvironmentVariableIsSet("ORBEL_BENCH_MARKS"))
                fprintf(stderr, "  %s\n", line.constData());
            // The first time of a mark wins, so one that is printed again does not move the
            // figure. Lines without exactly two fields are passed over.
            if (fields.size() == 2 && !marks.at.contains(QString::fromLatin1(fields.at(0))))
                marks.at.insert(QString::fromLatin1(fields.at(0)), fields.at(1).toLongLong());
            if (fields.at(0) == "shell-shown")
                loop.quit();
        }
    });
    // A program that exits early ends the wait as well, and the timer ends it after two minutes.
    // Neither counts as success; that is decided by the shell's mark.
    QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    // Taken before the process is created, so creating and loading it are part of every figure.
    const qint64 start = monotonicNs();
    // ORBEL_BENCH_PERF=file records the program with perf (a profile, not a timing).
    // ORBEL_BENCH_PROGRAM=path times another build of the program (a before/after comparison).
    const QString perfFile = qEnvironmentVariable("ORBEL_BENCH_PERF");
    const QString other = qEnvironmentVariable("ORBEL_BENCH_PROGRAM");
    const QString path = other.isEmpty() ? QStringLiteral(ORBELPOS_PROGRAM) : other;
    if (perfFile.isEmpty())
        program.start(path, {});
    else
        program.start(QStringLiteral("perf"), {QStringLiteral("record"), QStringLiteral("-F"), QStringLiteral("2000"),
                                               QStringLiteral("--call-graph"), QStringLiteral("dwarf,32768"), QStringLiteral("-o"), perfFile, path});
    loop.exec();
    // Turns clock readings into times since the start: a mark at 5,000,450,000,000 with a start at
    // 5,000,000,000,000 becomes 450,000,000 ns, or 450 ms.
    for (auto it = marks.at.begin(); it != marks.at.end(); ++it)
        it.value() -= start;
    marks.ok = marks.at.contains(QStringLiteral("shell-shown"));
    if (!marks.ok)
        marks.failure = QStringLiteral("the shell did not show; program said: %1").arg(QString::fromLocal8Bit(buffered));
    program.terminate();
    // Sealing on the way out takes time, hence the minute before the kill. The process must be
    // gone before the next run wipes its home; the last wait sees to that after a kill and returns
    // at once otherwise.
    if (!program.waitForFinished(60'000))
        program.kill();
    program.waitForFinished();
    return marks;
}

// Takes its list by value, so sorting leaves the caller's in the order of the runs. An even count
// gives the upper of the two middle values: 10, 20, 30, 40 gives 30.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void BM_ColdStart(benchmark::State& state)
{
    // No usable cache means starting over: the whole folder goes, so nothing of an older version
    // mixes with the new account. The port is then read back from the file just written.
    quint16 port = cachedPort();
    if (port == 0) {
        QDir(cacheRoot()).removeRecursively();
        if (!buildAccount()) {
            state.SkipWithError("the account could not be built");
            return;
        }
        port = cachedPort();
    }
    fprintf(stderr, "account cached in %s\n", qPrintable(cacheRoot()));
    // Text that is not a number reads as 0, and the lower bound turns that and negative values
    // into one run, so the medians have something to work on.
    const int runs = std::max(1, qEnvironmentVariableIsSet("ORBEL_BENCH_RUNS")
                                     ? qEnvironmentVariableIntValue("ORBEL_BENCH_RUNS")
                                     : 7);
    QList<double> frame, opened, shell, reveal, share, bare, frameRatio, shellRatio;
    double sealedMb = 0;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            // The run before has written to the home, and copyTree merges, so it is emptied first.
            // Each run thus starts from the same sealed account.
            QDir(homeDir()).removeRecursively();
            if (!copyTree(snapshotDir(), homeDir())) {
                state.SkipWithError("the account could not be restored");
                return;
            }
            const QString sealedPath = sealedDatabase();
            sealedMb = QFileInfo(sealedPath).size() / 1e6;
            // Timed right before the program starts, on the file it is about to reveal, so that
            // both meet much the same load.
            const double bareMs = bareRevealMs(sealedPath);
            if (bareMs < 0) {
                state.SkipWithError("the bare reveal failed");
                return;
            }
            const Marks marks = runProgram(port);
            if (!marks.ok) {
                state.SkipWithError(marks.failure.toStdString().c_str());
                return;
            }
            // A mark that never came reads as -1 ms, a value no real mark can have, so it stands
            // out in the printed line.
            const auto ms = [&marks](const char* name) { return marks.at.value(QLatin1String(name), -1'000'000) / 1e6; };
            const double revealMs = ms("reveal-end") - ms("reveal-begin");
            frame << ms("first-frame");
            opened << ms("store-opened");
            shell << ms("shell-shown");
            reveal << revealMs;
            share << revealMs / ms("shell-shown");
            bare << bareMs;
            // Each ratio is formed inside its own run and the median is taken afterwards, so a
            // slow spell weighs on both sides. A shell at 1,200 ms over a bare reveal of 300 ms
            // gives 4.
            frameRatio << ms("first-frame") / bareMs;
            shellRatio << ms("shell-shown") / bareMs;
            fprintf(stderr,
                    "run %d: main %.0f ms, reveal %.0f-%.0f ms, store %.0f ms, first frame %.0f ms, shell %.0f ms; "
                    "bare reveal %.0f ms\n",
                    run + 1, ms("main"), ms("reveal-begin"), ms("reveal-end"), opened.last(), frame.last(), shell.last(),
                    bareMs);
        }
        // The library wants seconds and the list holds milliseconds. With manual timing this
        // median is the time it reports, so restoring the home and the bare reveal are left out.
        state.SetIterationTime(median(shell) / 1000.0);
    }
    state.counters["first_frame_ms"] = median(frame);
    state.counters["store_opened_ms"] = median(opened);
    state.counters["shell_ms"] = median(shell);
    state.counters["reveal_ms"] = median(reveal);
    state.counters["reveal_share_of_shell"] = median(share);
    state.counters["bare_reveal_ms"] = median(bare);
    state.counters["first_frame_vs_bare"] = median(frameRatio);
    state.counters["shell_vs_bare"] = median(shellRatio);
    state.counters["sealed_mb"] = sealedMb;
}
// One iteration, because the benchmark repeats the start itself through `runs`; letting the
// library choose a count would multiply them.
BENCHMARK(BM_ColdStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The program and this process share the cached account's home; the
    // user's own files and keyring are never touched.
    const QString home = homeDir();
    QDir().mkpath(home);
    // Set before the application object exists and before any path is looked up, so settings,
    // store and secrets all land under the cached home.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    qputenv("ORBELPOS_SECRET_STORE", "file");
    QCoreApplication app(argc, argv);
    // QSettings builds its path from these two names, so the session that buildAccount stores is
    // found only by a program that uses the same ones.
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return orbel::bench::finish();
}
