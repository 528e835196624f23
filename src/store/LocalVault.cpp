#include "store/LocalVault.h"

#include "platform/SecretStore.h"
#include "store/StoreLogging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <functional>
#include <limits>
#include <optional>
#include <memory>

namespace LocalVault {

namespace {

constexpr char kMagic[] = {'O', 'P', 'V', '1'};
constexpr int kMagicSize = 4;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;
// EVP takes int lengths; larger buffers go through in pieces.
constexpr qsizetype kChunk = 1 << 30;
// The piece a reveal reads, decrypts and writes at a time.
constexpr qint64 kRevealPiece = 1 << 20;
// In the name of a copy being written, before it takes its own name.
constexpr char kWritingMark[] = ".writing-";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void harden(const QString& path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A fresh random key, returned only once the secret store holds it.
QByteArray storeNewVaultKey(platform::SecretStore& secrets)
{
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw VaultError(QStringLiteral("No se pudo generar la llave de la base de datos local."));
    QString error;
    if (!secrets.write(keyItemName(), key, &error))
        throw VaultError(QStringLiteral("No se pudo guardar la llave de la base de datos local: %1").arg(error));
    return key;
}

// The vault key. A read that fails (locked, refused, no service) is not a
// missing item: a new key is made only when the store says there is none,
// and only used once it is stored, so no sealed copy becomes unreadable. A
// key item that is missing, damaged or of the wrong size is not replaced
// while `folder` holds a sealed copy: the item and the copies stay as they
// are until the user sets the copies aside.
QByteArray master(const QString& folder)
{
    platform::SecretStore& secrets = platform::SecretStore::shared();
    const platform::SecretStore::ReadResult stored = secrets.read(keyItemName());
    if (stored.failed())
        throw VaultError(QStringLiteral("El almacén de secretos de este equipo no se puede leer ahora, así que la "
                                        "llave de la base de datos local no se pudo leer: %1")
                             .arg(stored.error),
                         VaultError::Kind::keyringUnavailable);
    if (stored.found() && stored.data.size() == kKeySize)
        return stored.data;
    const bool sealedCopies = !QDir(folder).entryList({QStringLiteral("*.sealed")}, QDir::Files | QDir::Hidden).isEmpty();
    // A store that cannot be written into until the user chooses to start
    // afresh (setAsideSealedCopy) makes no key either.
    if (stored.damaged())
        throw VaultError(QStringLiteral("La llave de la base de datos local no se puede leer del almacén de secretos, "
                                        "que está dañado (%1). Los datos cifrados se conservan sin cambios.")
                             .arg(stored.error),
                         VaultError::Kind::keyMissing);
    // A missing item beside sealed copies is a lost key, not a first start: a
    // new key would make those copies unreadable for good.
    if (stored.notFound() && sealedCopies)
        throw VaultError(QStringLiteral("La llave que abre la copia cifrada de la base de datos no está en el almacén "
                                        "de secretos de este equipo (se borró o el llavero se restableció). Los datos "
                                        "cifrados se conservan sin cambios y no se creó una llave nueva."),
                         VaultError::Kind::keyMissing);
    if (stored.found() && sealedCopies)
        throw VaultError(QStringLiteral("La llave de la base de datos local guardada en el almacén de secretos no es "
                                        "válida (tiene %1 bytes en lugar de %2). Los datos cifrados se conservan "
                                        "sin cambios y no se creó una llave nueva, que los dejaría ilegibles.")
                             .arg(stored.data.size())
                             .arg(kKeySize),
                         VaultError::Kind::keyMissing);

    return storeNewVaultKey(secrets);
}

// Writes `bytes` under a name of its own beside `path` (owner-only), checks
// that every byte reached the disk, then renames it over `path`: a disk that
// fills up midway leaves `path` as it was, never a short or empty file.
bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QByteArray temporary = QFile::encodeName(path + QLatin1String(kWritingMark) + QStringLiteral("XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const auto fail = [&](int code, bool open) {
        *error = code ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("escritura incompleta");
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(std::min<qsizetype>(bytes.size() - done, kChunk)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : 0, true);
        done += written;
    }
    struct stat info {};
    if (::fsync(fd) != 0)
        return fail(errno, true);
    if (::fstat(fd, &info) != 0 || info.st_size != bytes.size())
        return fail(0, true);
    if (::close(fd) != 0)
        return fail(errno, false);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno, false);
    // The new name on disk too, before the plain files it replaces go.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// A "-wal" left beside the working file (an unclean end) holds committed
// transactions that are not yet in the file: fold them in before the file is
// taken as the whole database.
bool checkpointLeftoverWal(const QString& working)
{
    const QFileInfo wal(working + QStringLiteral("-wal"));
    if (!wal.exists() || wal.size() == 0)
        return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(working).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    const QFileInfo after(working + QStringLiteral("-wal"));
    return !after.exists() || after.size() == 0;
}


// Reads exactly `size` bytes (a short read is an error: the file shrank).
void readExactly(QFile& file, char* into, qint64 size, const QString& path)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(into + done, size - done);
        if (got <= 0)
            throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(path, file.errorString()));
        done += got;
    }
}

// Decrypts the sealed file at `sealedPath` with `key` a piece at a time,
// handing each piece to `sink` (null: only checked). Decrypting while reading
// keeps one small buffer instead of the whole database twice in memory.
// Throws VaultError, of kind copyUnreadable when the copy is not one this key
// sealed (or is damaged); `sink` has then had bytes nobody may trust.
void decryptSealed(const QString& sealedPath, const QByteArray& key,
                   const std::function<bool(const char*, int)>& sink)
{
    QFile sealedFile(sealedPath);
    // Unbuffered: every piece goes from the file straight into our buffer.
    if (!sealedFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));
    const qint64 sealedSize = sealedFile.size();
    if (sealedSize < kMagicSize + kNonceSize + kTagSize)
        throw VaultError(QStringLiteral("La copia cifrada de la base de datos está dañada."), VaultError::Kind::copyUnreadable);
    char magic[kMagicSize];
    readExactly(sealedFile, magic, kMagicSize, sealedPath);
    if (memcmp(magic, kMagic, kMagicSize) != 0)
        throw VaultError(QStringLiteral("La copia cifrada de la base de datos está dañada."), VaultError::Kind::copyUnreadable);
    unsigned char nonce[kNonceSize];
    unsigned char tag[kTagSize];
    readExactly(sealedFile, reinterpret_cast<char*>(nonce), kNonceSize, sealedPath);
    const qint64 cipherSize = sealedSize - kMagicSize - kNonceSize - kTagSize;
    if (!sealedFile.seek(kMagicSize + kNonceSize + cipherSize))
        throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));
    readExactly(sealedFile, reinterpret_cast<char*>(tag), kTagSize, sealedPath);
    if (!sealedFile.seek(kMagicSize + kNonceSize))
        throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));

    if (key.size() != kKeySize)
        throw VaultError(QStringLiteral("Llave de cifrado inválida."));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) != 1)
        throw VaultError(QStringLiteral("No se pudo preparar el descifrado."));

    QByteArray cipher(int(std::min<qint64>(kRevealPiece, std::max<qint64>(cipherSize, 1))), Qt::Uninitialized);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    qint64 left = cipherSize;
    while (left > 0) {
        const int piece = int(std::min<qint64>(cipher.size(), left));
        readExactly(sealedFile, cipher.data(), piece, sealedPath);
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                              reinterpret_cast<const unsigned char*>(cipher.constData()), piece)
                != 1
            || written != piece)
            throw VaultError(QStringLiteral("No se pudo descifrar la base de datos."));
        if (sink && !sink(plain.constData(), piece))
            throw VaultError(QStringLiteral("No se pudo escribir la base de datos de trabajo."));
        left -= piece;
    }
    int finalLen = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &finalLen) != 1)
        throw VaultError(QStringLiteral("La copia cifrada de la base de datos no se pudo autenticar (llave distinta o archivo dañado)."),
                         VaultError::Kind::copyUnreadable);
}

// Whether `key` opens the sealed copy at `path` (read to its end, nothing written).
bool opensWith(const QString& path, const QByteArray& key)
{
    try {
        decryptSealed(path, key, {});
        return true;
    } catch (const VaultError&) {
        return false;
    }
}

// Opens the sealed copy into the working file. The plain bytes take the
// working name only once the tag has authenticated all of them; until then
// they are in QSaveFile's temporary file, which a failure removes.
void revealSealed(const QString& sealedPath, const QString& working, const QByteArray& key)
{
    QSaveFile out(working);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw VaultError(QStringLiteral("No se pudo escribir la base de datos de trabajo %1: %2").arg(working, out.errorString()));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        decryptSealed(sealedPath, key, [&out](const char* bytes, int size) { return out.write(bytes, size) == size; });
    } catch (const VaultError&) {
        const bool writeFailed = out.error() != QFileDevice::NoError;
        const QString why = out.errorString();
        out.cancelWriting();
        if (writeFailed)
            throw VaultError(QStringLiteral("No se pudo escribir la base de datos de trabajo %1: %2").arg(working, why));
        throw;
    }
    // A write-ahead log without its database belongs to no file we have:
    // beside the fresh copy it would damage it.
    QFile::remove(working + QStringLiteral("-wal"));
    QFile::remove(working + QStringLiteral("-shm"));
    if (!out.commit())
        throw VaultError(QStringLiteral("No se pudo escribir la base de datos de trabajo %1: %2").arg(working, out.errorString()));
}

// Which key opened or wrote each sealed copy in this run, with the copy's
// size and time then: a seal knows without reading the copy again that the
// key it uses opens what it replaces.
struct KnownCopy
{
    QByteArray key;
    qint64 size = -1;
    QDateTime modified;
};
QMutex g_knownMutex;
QHash<QString, KnownCopy> g_knownCopies;

void rememberOpens(const QString& sealedPath, const QByteArray& key)
{
    const QFileInfo info(sealedPath);
    QMutexLocker lock(&g_knownMutex);
    g_knownCopies.insert(info.absoluteFilePath(), KnownCopy{key, info.size(), info.lastModified()});
}

void forgetCopy(const QString& sealedPath)
{
    QMutexLocker lock(&g_knownMutex);
    g_knownCopies.remove(QFileInfo(sealedPath).absoluteFilePath());
}

// The key known to open the copy as it is now, or an empty one.
QByteArray knownKeyOf(const QString& sealedPath)
{
    const QFileInfo info(sealedPath);
    QMutexLocker lock(&g_knownMutex);
    const auto it = g_knownCopies.constFind(info.absoluteFilePath());
    if (it == g_knownCopies.constEnd() || it->size != info.size() || it->modified != info.lastModified())
        return {};
    return it->key;
}

// Keys other than `except` that may open a copy: those kept aside beside the
// secrets, newest first.
QList<QByteArray> otherKeys(const QByteArray& except)
{
    QList<QByteArray> keys;
    for (const QByteArray& key : platform::SecretStore::shared().keptAside(keyItemName())) {
        if (key.size() == kKeySize && key != except && !keys.contains(key))
            keys << key;
    }
    return keys;
}

// The key that opens the current copy becomes the store's. The one it
// replaces may open other copies (another account's, one set aside), so it
// is kept aside first; nothing changes when that cannot be done.
void adoptKey(const QByteArray& key, const QByteArray& replaced)
{
    platform::SecretStore& secrets = platform::SecretStore::shared();
    QString error;
    if (!replaced.isEmpty() && !secrets.keepAside(keyItemName(), replaced, &error))
        throw VaultError(QStringLiteral("No se pudo apartar la llave anterior de la base de datos local: %1").arg(error));
    if (!secrets.write(keyItemName(), key, &error))
        throw VaultError(QStringLiteral("No se pudo guardar la llave de la base de datos local: %1").arg(error));
    qCWarning(lcStore) << "vault: the key that opens the current copy is the store's again; the one it replaced is kept aside";
}

// The key to seal over the existing copy at `sealedPath` with: the store's
// when it opens that copy; else the one kept aside that opens it, made the
// store's. When no key known here opens it, `keepOld` is set: the copy is
// kept aside rather than written over.
QByteArray keyForSealing(const QString& sealedPath, const QByteArray& storeKey, bool* keepOld)
{
    *keepOld = false;
    const QByteArray known = knownKeyOf(sealedPath);
    if (known == storeKey)
        return storeKey;
    QFile head(sealedPath);
    if (head.open(QIODevice::ReadOnly) && head.size() > 16 && !head.read(kMagicSize).startsWith(QByteArray(kMagic, kMagicSize)))
        return storeKey; // an older plain copy under the sealed name: the working file came from it
    if (known.isEmpty() && opensWith(sealedPath, storeKey))
        return storeKey;
    QList<QByteArray> others = otherKeys(storeKey);
    if (!known.isEmpty()) {
        others.removeAll(known);
        others.prepend(known);
    }
    for (const QByteArray& other : std::as_const(others)) {
        if (other == known || opensWith(sealedPath, other)) {
            adoptKey(other, storeKey);
            return other;
        }
    }
    *keepOld = true;
    return storeKey;
}

// The side file's plain copy from its sealed copy, unless a plain copy is
// there already (an unclean end: it is the newer). A side file that cannot be
// revealed is only a cache lost: the contacts download fills it again.
void revealSideFile(const QString& name, const QString& folder)
{
    const QString plainPath = folder + QLatin1Char('/') + sideFileName(name);
    const QString sealedPath = plainPath + QStringLiteral(".sealed");
    if (QFileInfo::exists(plainPath)) {
        harden(plainPath, 0600);
        return;
    }
    if (!QFileInfo::exists(sealedPath))
        return;
    try {
        QFile sealedFile(sealedPath);
        if (!sealedFile.open(QIODevice::ReadOnly))
            throw VaultError(sealedFile.errorString());
        const QByteArray sealedBytes = sealedFile.readAll();
        // Sealed with its database: the key that opened that one first.
        QByteArray plain;
        bool opened = false;
        const QByteArray databaseKey = knownKeyOf(folder + QLatin1Char('/') + name + QStringLiteral(".sealed"));
        const QByteArray storeKey = databaseKey.isEmpty() ? master(folder) : databaseKey;
        for (const QByteArray& key : QList<QByteArray>{storeKey} + otherKeys(storeKey)) {
            try {
                plain = open(sealedBytes, key);
                opened = true;
                break;
            } catch (const VaultError&) {
            }
        }
        if (!opened)
            throw VaultError(QStringLiteral("no key known here opens it"));
        QString error;
        if (!writeAtomically(plainPath, plain, &error))
            throw VaultError(error);
    } catch (const VaultError& e) {
        qCWarning(lcStore) << "vault: contacts side file not revealed:" << e.message();
    }
}

// Sealed with the key its database was just sealed with (`key`), or the
// store's when its database is not being sealed.
void sealSideFile(const QString& name, const QString& folder, const QByteArray& key)
{
    const QString plainPath = folder + QLatin1Char('/') + sideFileName(name);
    const QString sealedPath = plainPath + QStringLiteral(".sealed");
    if (!QFileInfo::exists(plainPath)) {
        // Removed while the database was open (a reset): the old copy must
        // not come back.
        QFile::remove(sealedPath);
        return;
    }
    try {
        QFile plainFile(plainPath);
        if (!plainFile.open(QIODevice::ReadOnly))
            throw VaultError(plainFile.errorString());
        const QByteArray sealedBytes = seal(plainFile.readAll(), key.isEmpty() ? master(folder) : key);
        QString error;
        if (!writeAtomically(sealedPath, sealedBytes, &error))
            throw VaultError(error);
    } catch (const VaultError& e) {
        qCWarning(lcStore) << "vault: contacts side file not sealed, kept as it is:" << e.message();
        return;
    }
    harden(sealedPath, 0600);
    QFile::remove(plainPath);
}

} // namespace

QString sideFileName(const QString& name)
{
    QString base = name;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return base + QStringLiteral("-party.json");
}

QString keyItemName()
{
    return QStringLiteral("djayp.shglkj");
}

QByteArray seal(const QByteArray& plain, const QByteArray& key)
{
    if (key.size() != kKeySize)
        throw VaultError(QStringLiteral("Llave de cifrado inválida."));
    QByteArray out(kMagicSize + kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    memcpy(bytes, kMagic, kMagicSize);
    unsigned char* nonce = bytes + kMagicSize;
    if (RAND_bytes(nonce, kNonceSize) != 1)
        throw VaultError(QStringLiteral("No se pudo generar el nonce de cifrado."));

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) != 1)
        throw VaultError(QStringLiteral("vault"));

    unsigned char* cipher = nonce + kNonceSize;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
    qsizetype done = 0;
    while (done < plain.size()) {
        const int piece = int(std::min(kChunk, plain.size() - done));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), cipher + done, &written, in + done, piece) != 1 || written != piece)
            throw VaultError(QStringLiteral("vault"));
        done += piece;
    }
    int finalLen = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + done, &finalLen) != 1 || finalLen != 0)
        throw VaultError(QStringLiteral("vault"));
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) != 1)
        throw VaultError(QStringLiteral("vault"));
    return out;
}

QByteArray open(const QByteArray& sealed, const QByteArray& key)
{
    if (sealed.size() < kMagicSize + kNonceSize + kTagSize || memcmp(sealed.constData(), kMagic, kMagicSize) != 0)
        throw VaultError(QStringLiteral("La copia cifrada de la base de datos está dañada."));
    if (key.size() != kKeySize)
        throw VaultError(QStringLiteral("Llave de cifrado inválida."));
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* nonce = bytes + kMagicSize;
    const unsigned char* cipher = nonce + kNonceSize;
    const qsizetype cipherSize = sealed.size() - kMagicSize - kNonceSize - kTagSize;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) != 1)
        throw VaultError(QStringLiteral("No se pudo preparar el descifrado."));
    qsizetype done = 0;
    while (done < cipherSize) {
        const int piece = int(std::min(kChunk, cipherSize - done));
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), out + done, &written, cipher + done, piece) != 1 || written != piece)
            throw VaultError(QStringLiteral("No se pudo descifrar la base de datos."));
        done += piece;
    }
    QByteArray tag(reinterpret_cast<const char*>(cipher + cipherSize), kTagSize);
    int finalLen = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + done, &finalLen) != 1)
        throw VaultError(QStringLiteral("La copia cifrada de la base de datos no se pudo autenticar (llave distinta o archivo dañado)."));
    return plain;
}

namespace {

// Reveals the sealed copy with the store's key, or else with a key kept aside
// that opens it, which then becomes the store's: whatever the store says, the
// key that opens the current copy is the one in use. When none does, the
// store's own failure is what the user is told.
void revealWithTheKeyThatOpens(const QString& sealedPath, const QString& working, const QString& folder)
{
    QByteArray storeKey;
    std::optional<VaultError> failure;
    try {
        storeKey = master(folder);
    } catch (const VaultError& e) {
        if (e.kind() != VaultError::Kind::keyMissing)
            throw;
        failure = e;
    }
    if (!storeKey.isEmpty()) {
        try {
            revealSealed(sealedPath, working, storeKey);
            rememberOpens(sealedPath, storeKey);
            return;
        } catch (const VaultError& e) {
            if (e.kind() != VaultError::Kind::copyUnreadable)
                throw;
            failure = e;
        }
    }
    for (const QByteArray& other : otherKeys(storeKey)) {
        if (!opensWith(sealedPath, other))
            continue;
        adoptKey(other, storeKey);
        revealSealed(sealedPath, working, other);
        rememberOpens(sealedPath, other);
        return;
    }
    throw *failure;
}

} // namespace

QString revealWorkingDatabase(const QString& name, const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw VaultError(QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(folder));
    harden(folder, 0700);
    const QString working = folder + QLatin1Char('/') + name;
    const QString sealedPath = working + QStringLiteral(".sealed");

    if (!QFileInfo::exists(sealedPath)) {
        if (QFileInfo::exists(working))
            harden(working, 0600);
        revealSideFile(name, folder);
        return working;
    }
    if (QFileInfo::exists(working)) {
        // The program ended without sealing: the working file and its "-wal"
        // hold newer data than the sealed copy, so they win. The next sealing
        // replaces the sealed copy.
        harden(working, 0600);
        revealSideFile(name, folder);
        return working;
    }

    markStartup("reveal-begin");
    QFile sealedFile(sealedPath);
    if (!sealedFile.open(QIODevice::ReadOnly))
        throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));
    const qint64 sealedSize = sealedFile.size();
    const QByteArray head = sealedFile.read(kMagicSize);
    if (sealedFile.error() != QFileDevice::NoError)
        throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));

    if (sealedSize > 16 && head.size() == kMagicSize && memcmp(head.constData(), kMagic, kMagicSize) == 0) {
        sealedFile.close();
        revealWithTheKeyThatOpens(sealedPath, working, folder);
    } else {
        // An older plain copy under the sealed name.
        QByteArray plain = head + sealedFile.readAll();
        if (sealedFile.error() != QFileDevice::NoError)
            throw VaultError(QStringLiteral("No se pudo leer la copia cifrada %1: %2").arg(sealedPath, sealedFile.errorString()));
        QFile::remove(working + QStringLiteral("-wal"));
        QFile::remove(working + QStringLiteral("-shm"));
        QString error;
        if (!writeAtomically(working, plain, &error))
            throw VaultError(QStringLiteral("No se pudo escribir la base de datos de trabajo %1: %2").arg(working, error));
    }
    harden(working, 0600);
    revealSideFile(name, folder);
    markStartup("reveal-end");
    return working;
}

bool sealWorkingDatabase(const QString& name, const QString& folder)
{
    const QString working = folder + QLatin1Char('/') + name;
    const QString sealedPath = working + QStringLiteral(".sealed");
    if (!QFileInfo::exists(working))
        return false;
    if (!checkpointLeftoverWal(working)) {
        qCWarning(lcStore) << "vault: the write-ahead log of" << name << "could not be folded in; not sealed";
        return false;
    }
    QFile file(working);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Mapped rather than read: the bytes go straight from the page cache into
    // the cipher, without one more copy of the whole database.
    QByteArray plain;
    if (file.size() > 0) {
        if (uchar* mapped = file.map(0, file.size()))
            plain = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), file.size());
    }
    if (plain.isNull()) {
        plain = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
    }

    QByteArray sealedBytes;
    QByteArray key;
    bool keepOld = false;
    try {
        key = master(folder);
        // A key that does not open the copy there is never used to write
        // over it: the one that does is used, or the copy is kept aside.
        if (QFileInfo(sealedPath).isFile())
            key = keyForSealing(sealedPath, key, &keepOld);
        sealedBytes = seal(plain, key);
    } catch (const VaultError& e) {
        qCWarning(lcStore) << "vault: not sealed:" << e.message();
        return false;
    }
    plain = QByteArray();
    file.close(); // unmaps
    if (keepOld) {
        const QString aside = sealedPath.chopped(7) + QStringLiteral(".unreadable-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"));
        if (!QFile::rename(sealedPath, aside)) {
            qCWarning(lcStore) << "vault: a sealed copy no key here opens could not be kept aside; not sealed";
            return false;
        }
        qCWarning(lcStore) << "vault: a sealed copy no key here opens is kept aside as" << aside;
    }
    QString error;
    if (!writeAtomically(sealedPath, sealedBytes, &error)) {
        // Keep the working file: it is the only complete copy now.
        qCWarning(lcStore) << "vault: sealed copy not written, working file kept:" << error;
        return false;
    }
    harden(sealedPath, 0600);
    rememberOpens(sealedPath, key);
    QFile::remove(working);
    QFile::remove(working + QStringLiteral("-wal"));
    QFile::remove(working + QStringLiteral("-shm"));
    sealSideFile(name, folder, key);
    return true;
}

QString setAsideSealedCopy(const QString& name, const QString& folder)
{
    platform::SecretStore& secrets = platform::SecretStore::shared();
    const platform::SecretStore::ReadResult stored = secrets.read(keyItemName());
    if (stored.failed())
        throw VaultError(QStringLiteral("El almacén de secretos de este equipo no se puede leer ahora; no se apartó nada: %1")
                             .arg(stored.error),
                         VaultError::Kind::keyringUnavailable);

    // The new key first: a copy moved aside while no key could be stored
    // would leave the account with neither its old data nor a new start.
    const bool keyUsable = stored.found() && stored.data.size() == kKeySize;
    QString damagedAside;
    if (!keyUsable) {
        QByteArray key(kKeySize, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
            throw VaultError(QStringLiteral("No se pudo generar la llave de la base de datos local."));
        QString error;
        if (!secrets.writeOverDamage(keyItemName(), key, &error, &damagedAside))
            throw VaultError(QStringLiteral("No se pudo guardar una llave nueva en el almacén de secretos, así que no se "
                                            "apartó nada: %1")
                                 .arg(error));
    }
    // Puts the key item back as it was (a damaged secrets file back in place).
    const auto restoreKey = [&] {
        if (keyUsable)
            return;
        QString ignored;
        if (!damagedAside.isEmpty())
            secrets.putBackDamaged(damagedAside);
        else if (stored.found())
            secrets.write(keyItemName(), stored.data, &ignored);
        else if (stored.notFound())
            secrets.remove(keyItemName(), &ignored);
    };

    const QString sealedPath = folder + QLatin1Char('/') + name + QStringLiteral(".sealed");
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString aside = folder + QLatin1Char('/') + name + QStringLiteral(".unreadable-") + stamp;
    forgetCopy(sealedPath);
    const bool movedCopy = QFileInfo::exists(sealedPath);
    if (movedCopy && !QFile::rename(sealedPath, aside)) {
        restoreKey();
        throw VaultError(QStringLiteral("No se pudo apartar la copia cifrada %1.").arg(sealedPath));
    }
    const QString sideSealed = folder + QLatin1Char('/') + sideFileName(name) + QStringLiteral(".sealed");
    if (QFileInfo::exists(sideSealed)
        && !QFile::rename(sideSealed, folder + QLatin1Char('/') + sideFileName(name) + QStringLiteral(".unreadable-") + stamp)) {
        if (movedCopy)
            QFile::rename(aside, sealedPath);
        restoreKey();
        throw VaultError(QStringLiteral("No se pudo apartar la copia cifrada %1.").arg(sideSealed));
    }
    return aside;
}

void sealLeftovers(const QString& folder, const std::function<bool(const QString&)>& inUse)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".sqlite")) || inUse(file))
            continue;
        if (sealWorkingDatabase(file, folder))
            qCInfo(lcStore) << "vault: sealed" << file << "left decrypted by an unclean end";
        else
            harden(folder + QLatin1Char('/') + file, 0600);
    }
    const QString sideSuffix = QStringLiteral("-party.json");
    for (const QString& file : files) {
        // A side file whose database was sealed before the end came.
        if (file.endsWith(sideSuffix)) {
            const QString database = file.chopped(sideSuffix.size()) + QStringLiteral(".sqlite");
            // Listed before the loop above, which sealed the side files of
            // the databases it sealed: a plain file gone since then is
            // sealed already, and sealing "nothing" would delete that copy.
            if (!inUse(database) && !QFileInfo::exists(folder + QLatin1Char('/') + database)
                && QFileInfo::exists(folder + QLatin1Char('/') + file))
                sealSideFile(database, folder, {});
            continue;
        }
        // A copy whose writing an end cut short: the file it was to replace
        // is whole beside it.
        if (file.contains(QLatin1String(kWritingMark))) {
            QFile::remove(folder + QLatin1Char('/') + file);
            continue;
        }
        // SQLite's companions of a database that is no longer there belong
        // to no file: beside a later reveal they would damage it.
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString companion = QString::fromLatin1(suffix);
            if (!file.endsWith(companion))
                continue;
            const QString database = file.chopped(companion.size());
            if (database.endsWith(QLatin1String(".sqlite")) && !inUse(database)
                && !QFileInfo::exists(folder + QLatin1Char('/') + database))
                QFile::remove(folder + QLatin1Char('/') + file);
        }
    }
}

} // namespace LocalVault
