// Sealing and revealing a 50 MB database against bare AES-256-GCM over the
// same bytes. Target: sealing costs at most 1.5 times bare encryption plus
// writing the file.
#include "store/LocalVault.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "BenchTargets.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <unistd.h>
#include <cstdio>

namespace {

const QString kName = QStringLiteral("bench.sqlite");
QByteArray g_plain; // the database file's bytes
QString g_dir;

QString working()
{
    return g_dir + QLatin1Char('/') + kName;
}

// Creates the database through SQLiteStore, then keeps the finished file in g_plain, the input of
// every later seal and bare encryption. g_dir must already be the store's directory, because the
// file is read back through working().
void buildDatabase()
{
    auto store = std::make_shared<SQLiteStore>(kName, false);
    // One transaction spans all 12,500 inserts; without the BEGIN each insert would commit on its
    // own.
    store->exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, payload TEXT); BEGIN;"));
    // 4,000 random bytes become 5,336 base64 characters, cut to 4,000. They are ASCII, so 12,500
    // rows carry 50,000,000 bytes of payload before SQLite's own overhead.
    QByteArray chunk(4000, Qt::Uninitialized);
    for (int i = 0; i < 12500; ++i) { // about 50 MB
        RAND_bytes(reinterpret_cast<unsigned char*>(chunk.data()), chunk.size());
        store->run(QStringLiteral("INSERT INTO t(payload) VALUES(?)"), {QString::fromLatin1(chunk.toBase64().left(4000))});
    }
    store->exec(QStringLiteral("COMMIT;"));
    store->close();
    QFile f(working());
    f.open(QIODevice::ReadOnly);
    g_plain = f.readAll();
}

// Restores the same plain bytes before a seal, whatever the previous run left at that path.
void putWorkingFile()
{
    QFile f(working());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(g_plain);
    f.flush();
    // As SQLite leaves it: on disk, not pending in the page cache.
    ::fsync(f.handle());
}

// Returns a 12-byte random nonce, the ciphertext and the 16-byte tag in one buffer. GCM ciphertext
// is as long as its input, so 50,000,000 bytes give 50,000,028. The length is passed to OpenSSL as
// an int, so the input must stay below 2 GiB.
QByteArray bareEncrypt(const QByteArray& plain, const unsigned char* key)
{
    QByteArray out(12 + plain.size() + 16, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(o, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, o);
    int n = 0;
    EVP_EncryptUpdate(ctx, o + 12, &n, reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, o + 12 + n, &n);
    // The tag exists only once EncryptFinal has run, so this call must stay after it.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + 12 + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// QSaveFile writes to a temporary file and puts it in place of the target on commit, so without
// the commit nothing would appear at the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.commit();
}

// The working file is laid down before the timer starts, so only the seal itself is counted.
double sealSeconds()
{
    putWorkingFile();
    QElapsedTimer t;
    t.start();
    LocalVault::sealWorkingDatabase(kName, g_dir);
    return t.nsecsElapsed() / 1e9;
}

// The key is drawn before the timer starts, but the nonce and the output buffer's allocation fall
// inside the measure.
double bareSeconds(bool withWrite)
{
    unsigned char key[32];
    RAND_bytes(key, sizeof key);
    QElapsedTimer t;
    t.start();
    const QByteArray sealed = bareEncrypt(g_plain, key);
    if (withWrite)
        writeFile(g_dir + QStringLiteral("/bare.bin"), sealed);
    return t.nsecsElapsed() / 1e9;
}

void BM_Seal(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        putWorkingFile();
        state.ResumeTiming();
        LocalVault::sealWorkingDatabase(kName, g_dir);
    }
    state.SetBytesProcessed(state.iterations() * g_plain.size());
}

void BM_Reveal(benchmark::State& state)
{
    putWorkingFile();
    LocalVault::sealWorkingDatabase(kName, g_dir);
    for (auto _ : state) {
        state.PauseTiming();
        // Removed outside the timing so that each reveal starts with no working file in place; the
        // sealed copy comes from the single seal before the loop.
        QFile::remove(working());
        state.ResumeTiming();
        LocalVault::revealWorkingDatabase(kName, g_dir);
    }
    state.SetBytesProcessed(state.iterations() * g_plain.size());
}

// The library's own clock gives this result, key generation included; the seconds bareSeconds
// returns are merely kept from being optimized away.
void BM_BareEncrypt(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSeconds(false));
    state.SetBytesProcessed(state.iterations() * g_plain.size());
}

void BM_BareEncryptAndWrite(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareSeconds(true));
    state.SetBytesProcessed(state.iterations() * g_plain.size());
}

BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reveal)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareEncrypt)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareEncryptAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Never touch the real user's files or keyring.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("ORBELPOS_SECRET_STORE", "file");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    // Asked for after the environment and application names are set, since Qt derives
    // per-application data folders from both. buildDatabase and the benchmarks then depend on it.
    g_dir = SQLiteStore::storeDirectory();
    buildDatabase();
    std::printf("database: %.1f MB\n", g_plain.size() / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The ratio, from the best of several runs of each.
    double seal = 1e9, bare = 1e9, bareWrite = 1e9;
    // These runs are separate from the registered benchmarks, so a filter on the command line does
    // not skip them. Taking the minimum drops runs slowed by other activity, and alternating the
    // three measures exposes them to similar conditions.
    for (int i = 0; i < 5; ++i) {
        seal = std::min(seal, sealSeconds());
        bare = std::min(bare, bareSeconds(false));
        bareWrite = std::min(bareWrite, bareSeconds(true));
    }
    std::printf("seal %.1f ms, bare encryption %.1f ms, bare encryption + file write %.1f ms\n", seal * 1e3, bare * 1e3,
                bareWrite * 1e3);
    // Only the variant with the file write enters the ratio: 90 ms against 60 ms gives 1.5, which
    // still meets the target.
    orbel::bench::atMost("vault: seal vs bare encryption + file write", seal / bareWrite, 1.5, "x");
    return orbel::bench::finish();
}
