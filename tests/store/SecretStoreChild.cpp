// One start of the program as far as its secrets go, for the keyring test:
//   secret_store_child write   saves a token and a row in a sealed store
//   secret_store_child read    reads them back
//   secret_store_child setaside  sets the sealed store aside for a fresh start
//   secret_store_child openaside  tells whether each copy set aside still
//       opens with a key kept here
//   secret_store_child retry   reads them; when the vault says the keyring
//       cannot be read now, waits for "<secrets folder>/go" (the test starts
//       the keyring meanwhile), reads the backend again ("Reintentar") and
//       reads them once more
// Each prints "backend <file|secret-service>", then what it read, or
// "vault <kind>" when the vault stopped.
#include "platform/SecretStore.h"
#include "store/LocalVault.h"
#include "store/SQLiteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrbelPos"));
    QCoreApplication::setApplicationName(QStringLiteral("OrbelPos"));
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    platform::SecretStore& secrets = platform::SecretStore::shared();
    std::printf("backend %s\n", secrets.backend() == platform::SecretStore::Backend::File ? "file" : "secret-service");
    const QString token = QStringLiteral("orbelpos_access_token");
    const QString name = QStringLiteral("llavero.sqlite");
    try {
        if (mode == "write") {
            if (!secrets.write(token, "tok-1"))
                return 3;
            auto store = SQLiteStore::open(name, true);
            store->exec(QStringLiteral("CREATE TABLE t(v TEXT)"));
            store->run(QStringLiteral("INSERT INTO t(v) VALUES('guardado')"));
            store->close();
        } else if (mode == "setaside") {
            LocalVault::setAsideSealedCopy(name, SQLiteStore::storeDirectory());
            std::printf("set aside\n");
        } else if (mode == "openaside") {
            // Whether a key this computer keeps (the store's, or one kept
            // aside) still opens each copy set aside.
            const QDir folder(SQLiteStore::storeDirectory());
            QList<QByteArray> keys = secrets.keptAside(LocalVault::keyItemName());
            const platform::SecretStore::ReadResult current = secrets.read(LocalVault::keyItemName());
            if (current.found())
                keys.prepend(current.data);
            for (const QString& aside : folder.entryList({QStringLiteral("*.unreadable-*")}, QDir::Files)) {
                QFile file(folder.filePath(aside));
                const QByteArray sealed = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                bool opens = false;
                for (const QByteArray& key : keys) {
                    try {
                        LocalVault::open(sealed, key);
                        opens = true;
                    } catch (const VaultError&) {
                    }
                }
                std::printf("aside %s\n", opens ? "opens" : "unreadable");
            }
        } else if (mode == "retry") {
            const auto readAll = [&] {
                const platform::SecretStore::ReadResult read = secrets.read(token);
                std::printf("token %s\n", read.found() ? read.data.constData() : "-");
                auto store = SQLiteStore::open(name, true);
                QString value;
                store->query(QStringLiteral("SELECT v FROM t"), {}, [&](const SQLiteRow& row) { value = row.text(0); });
                std::printf("row %s\n", qPrintable(value));
                store->close();
            };
            try {
                readAll();
            } catch (const VaultError& e) {
                std::printf("vault %s\n", e.kind() == VaultError::Kind::keyringUnavailable ? "keyring-unavailable" : "other");
                std::fflush(stdout);
                const QString go = platform::SecretStore::fileStoreFolder() + QStringLiteral("/go");
                for (int i = 0; i < 600 && !QFileInfo::exists(go); ++i)
                    QThread::msleep(100);
                secrets.readBackendAgain();
                std::printf("backend %s\n", secrets.backend() == platform::SecretStore::Backend::File ? "file" : "secret-service");
                readAll();
            }
        } else {
            const platform::SecretStore::ReadResult read = secrets.read(token);
            std::printf("token %s\n", read.found() ? read.data.constData() : "-");
            auto store = SQLiteStore::open(name, true);
            QString value;
            store->query(QStringLiteral("SELECT v FROM t"), {}, [&](const SQLiteRow& row) { value = row.text(0); });
            std::printf("row %s\n", qPrintable(value));
            store->close();
        }
    } catch (const VaultError& e) {
        const char* kinds[] = {"other", "key-missing", "copy-unreadable", "keyring-unavailable"};
        std::printf("vault %s\n", kinds[int(e.kind())]);
        return 4;
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 4;
    }
    std::fflush(stdout);
    return 0;
}
