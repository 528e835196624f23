#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

namespace platform {

// The program's secrets (bearer token, saved sign-in, vault key): the desktop
// Secret Service through QtKeychain, or an owner-only file (0600 in a 0700
// folder under the user's config folder) when no Secret Service answers.
//
// Every call is synchronous and safe from any thread: the Secret Service's
// jobs all run on one thread of the store's own, with its event loop, and
// the caller waits for their outcome. A read tells a missing item apart from
// a failure (locked, refused, no service) and from damage, because callers
// such as the vault must never treat a failed read as "nothing saved".
class SecretStore
{
public:
    enum class Backend { SecretService, File };

    struct ReadResult
    {
        // Failed: the store cannot be read now (a keyring locked, refusing
        // or not answering, a file that cannot be read); trying again later
        // may work. Damaged: the store answers, but what it holds for the
        // item cannot be read (a secrets file cut short, an item that is not
        // what was written): trying again gives the same.
        enum class Status { Found, NotFound, Failed, Damaged };
        Status status = Status::Failed;
        QByteArray data;  // the item's bytes when Found
        QString error;    // why, when Failed or Damaged

        bool found() const { return status == Status::Found; }
        bool notFound() const { return status == Status::NotFound; }
        bool failed() const { return status == Status::Failed; }
        bool damaged() const { return status == Status::Damaged; }
    };

    // The program's one store, under defaultService(). The backend is chosen on
    // first use in each run: the file store when forced (setForceFileStore, or
    // the environment variable ORBELPOS_SECRET_STORE=file). Once the Secret
    // Service has held the secrets it stays the backend. Otherwise it is asked
    // again at each start: when it answers, the file's items move into it
    // (each read back before the file lets go of it) and the file is removed;
    // while it does not, or a move fails, the file store is used.
    static SecretStore& shared();

    // The service all of the program's items live under: the application
    // identifier followed by ".credentials". It never changes between versions,
    // or saved items would no longer be found.
    static QString defaultService();

    // Forces the file store for stores made afterwards (tests, headless runs).
    static void setForceFileStore(bool force);

    // A store of its own for a service; `backend` is used as given.
    SecretStore(const QString& service, Backend backend);

    ReadResult read(const QString& key) const;
    // Replaces the item under `key`; false with `error` set when it was not stored.
    bool write(const QString& key, const QByteArray& value, QString* error = nullptr) const;
    // As write(), for the one place where the user chose to start afresh: a
    // secrets file too damaged to be written into is first moved aside,
    // bytes untouched ("secrets.json.damaged-<UTC time>", its path in
    // `setAside`), and a new one holds the item; when that fails the damaged
    // file is put back.
    bool writeOverDamage(const QString& key, const QByteArray& value, QString* error = nullptr,
                         QString* setAside = nullptr) const;
    // Undoes a writeOverDamage() that set `setAside` aside: the damaged file
    // takes its place again.
    void putBackDamaged(const QString& setAside) const;
    // Values of `key` kept aside beside the secrets file (never the store's
    // own), newest first: a vault key that gave way to another is still the
    // one that opens the copies it sealed.
    QList<QByteArray> keptAside(const QString& key) const;
    // Keeps `value` of `key` aside in an owner-only file of its own; false
    // with `error` set when it could not be written.
    bool keepAside(const QString& key, const QByteArray& value, QString* error = nullptr) const;
    // Removes the item; removing a missing item succeeds.
    bool remove(const QString& key, QString* error = nullptr) const;

    Backend backend() const { return m_backend.load(); }
    // The store's backend chosen again, as a new start would: the Secret
    // Service that did not answer at this start (absent, locked) is asked
    // again and, when it answers now, takes the file's items over. Nothing
    // changes while it still does not, nor for a store already on it.
    // For "Reintentar" after a keyring was unlocked or started.
    void readBackendAgain();
    // Whether the Secret Service cannot be read at this start while it may
    // hold the secrets (it answered but was locked, or it does not answer
    // on a computer where it answered before): the file store is used, and
    // an item missing from it is a failed read, never a missing one.
    static bool keyringLockedAtStart();
    // Shown to the user: "Llavero del sistema (Secret Service)" or
    // "Archivo protegido (solo su usuario)".
    QString backendName() const;
    QString service() const { return m_service; }

    // Folder and file of the file store, for this service.
    static QString fileStoreFolder();
    QString fileStorePath() const;

private:
    static Backend backendAtStart();
    // Asks the Secret Service whether it keeps what it is given, moves the
    // file's items into it when it does, and says which backend serves.
    static Backend askSecretService();
    // Moves every item of the file store into the Secret Service, each read
    // back there; removes them from the file (and the file once empty) only
    // when all moved. False when any did not: the file keeps them all.
    static bool moveFileItemsToKeychain();

    ReadResult readFile(const QString& key) const;
    bool writeFile(const QString& key, const QByteArray* value, QString* error) const;
    // A missing item is confirmed with takesWrites(): a keyring that says
    // "not found" while it refuses writes is locked, and the read failed.
    ReadResult readKeychain(const QString& key) const;
    ReadResult readKeychainAsIs(const QString& key) const;
    // Whether the Secret Service keeps what it is given: a probe item
    // written, read back and removed. False, with the reason, otherwise;
    // `refused` set when it answered but kept nothing (locked).
    bool takesWrites(QString* error, bool* refused = nullptr) const;
    bool writeKeychain(const QString& key, const QByteArray* value, QString* error) const;

    QString m_service;
    std::atomic<Backend> m_backend;
};

} // namespace platform
