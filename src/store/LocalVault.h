#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

// Why a sealed database could not be revealed or sealed (file system, key
// store or decryption); the message is Spanish and can be shown.
class VaultError : public std::runtime_error
{
public:
    // What the user can be told plainly: the key is gone from the secret
    // store or cannot be read from what it holds (damaged); the sealed copy
    // does not open with the key there is (damaged, or sealed with another
    // key); or the secret store cannot be read now (a keyring locked or not
    // answering), which trying again once it is open mends. Anything else is
    // `other`.
    enum class Kind { other, keyMissing, copyUnreadable, keyringUnavailable };

    explicit VaultError(const QString& message, Kind kind = Kind::other)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_kind(kind)
    {
    }
    const QString& message() const noexcept { return m_message; }
    Kind kind() const noexcept { return m_kind; }

private:
    QString m_message;
    Kind m_kind;
};

// Keeps each database encrypted while no store uses it. On disk a database N
// exists as N + ".sealed": "OPV1", a 12-byte nonce, the AES-256-GCM
// ciphertext of the whole file and the 16-byte tag. The 32-byte key lives in
// the secret store (item "djayp.shglkj"); one key serves every database.
namespace LocalVault {

// The key's item name in the secret store.
QString keyItemName();

// The contacts side file of database N: N without its extension followed by
// "-party.json". It names customers and their debts, so it is sealed and
// revealed with its database (as its name followed by ".sealed").
QString sideFileName(const QString& name);

// Decrypts N.sealed into the working file N in `folder` and returns the
// working file's path; the side file's sealed copy is revealed beside it.
// After an unclean end the working file (and its "-wal") holds the newest
// data, so when it exists it is used as it is; so is a plain side file.
// Throws VaultError; the sealed copies are never changed.
QString revealWorkingDatabase(const QString& name, const QString& folder);

// Encrypts the working file into N.sealed (atomically) and deletes N, N-wal
// and N-shm; then the side file likewise (a sealed side file with no plain
// one left is stale and goes). Never throws: on any failure (no key,
// unreadable file, sealed copy not written) nothing is deleted. Returns
// whether the database sealed.
bool sealWorkingDatabase(const QString& name, const QString& folder);

// Moves the sealed copy of database N (and of its side file) aside, bytes
// untouched, under a name no reveal looks at ("N.unreadable-<UTC time>"), so
// the account can start afresh in a new N. When the key item is missing or
// damaged, a new key is stored first, before anything moves: this is the one
// place where the user chose to leave the copies it sealed behind. A secret
// store that cannot be read now moves nothing, and a step that fails puts
// back what the earlier ones changed. Returns the new path; throws VaultError.
QString setAsideSealedCopy(const QString& name, const QString& folder);

// After an unclean end (a crash, a kill, a power cut) working files stay
// decrypted beside their sealed copies. Seals every working database N in
// `folder` (its "-wal" folded in) for which `inUse(N)` is false, and removes
// what an interrupted reveal or sealing left half-written. A file that cannot
// be sealed now (its key cannot be read) is left as it is, owner-only: it may
// hold the newest data. Never throws.
void sealLeftovers(const QString& folder, const std::function<bool(const QString&)>& inUse);

// Plain bytes to sealed file bytes, and back (exposed for the benchmark and
// the tests). Both throw VaultError.
QByteArray seal(const QByteArray& plain, const QByteArray& key);
QByteArray open(const QByteArray& sealed, const QByteArray& key);

} // namespace LocalVault
