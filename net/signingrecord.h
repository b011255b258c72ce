#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

// What the program has accepted of the vendor's signatures: for each of the
// service's files, by name, the newest signing time (minisign's "timestamp:")
// of a signature it accepted, so that an older file, validly signed but
// replayed, is told apart (SignaturePolicy). One small JSON file per product,
// in the user's application-data folder.
//
// The file is replaced atomically, under a lock file, and merged with what
// is on disk at that moment: two threads, or two copies of the program,
// accepting files at the same time keep each other's times. A record that is
// missing or damaged reads as empty and is replaced at the next acceptance,
// with a log line; nothing about it ever stops the program.
class SigningRecord
{
public:
    enum class Access {
        ReadWrite,
        ReadOnly, // consulted, never written (the service check)
    };

    // The record at path, for productId.
    SigningRecord(QString path, QString productId, Access access = Access::ReadWrite);

    // Where the program keeps the record of productId:
    // "signing-record-<id>.json" in the application-data folder
    // (QStandardPaths::AppLocalDataLocation: ~/.local/share/velmora-helper on
    // Linux, %LOCALAPPDATA%\velmora-helper on Windows).
    static QString defaultPath(const QString &productId);

    const QString &path() const { return m_path; }

    // The newest signing time, in seconds since 1970, accepted for the file
    // named fileName; 0 when none is recorded.
    qint64 newest(const QString &fileName) const;

    // Records signedAt for fileName unless a time as new is recorded already
    // (by this program or by another copy). Does nothing in a read-only record.
    void accept(const QString &fileName, qint64 signedAt);

private:
    Q_DISABLE_COPY_MOVE(SigningRecord)

    enum class State { Read, Missing, Damaged };
    // What the file holds now; empty when it is missing or damaged (state
    // says which, and a damaged record is logged once).
    QHash<QString, qint64> read(State *state) const;
    bool write(const QHash<QString, qint64> &times) const;

    const QString m_path;
    const QString m_productId;
    const Access m_access;
    mutable QMutex m_mutex;
    mutable bool m_damageLogged = false;
};
