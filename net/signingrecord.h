#pragma once

#include <QString>

#include <memory>

// What the program has accepted of the vendor's signatures: for each of the
// service's files, by name, the newest signing time (minisign's "timestamp:")
// of a signature it accepted, so that an older file, validly signed but
// replayed, is told apart (SignaturePolicy). One small JSON file per product,
// in the user's application-data folder.
//
// The file is replaced atomically, under a lock file (which reading takes
// too on Windows, where an open file cannot be replaced), and merged with
// what is on disk at that moment: two threads, or two copies of the program,
// accepting files at the same time keep each other's times. A record that is
// missing or damaged reads as empty and is replaced at the next acceptance,
// with every time this program accepted, and a log line. A record that
// cannot be opened just now (held by another program) is never replaced:
// times that could not be written are kept and written at the next
// acceptance. Nothing about it ever stops the program.
//
// Accepting a time holds it at once for this program and writes it to the
// file on a thread of Qt's global pool: the file's lock and its atomic
// replacement each flush to the disk, which is no work for the request that
// waits to hand its file over.
class SigningRecord
{
public:
    enum class Access {
        ReadWrite,
        ReadOnly, // consulted, never written (the service check)
    };

    // The record at path, for productId.
    SigningRecord(QString path, QString productId, Access access = Access::ReadWrite);
    // Waits for what is still being written.
    ~SigningRecord();

    // Where the program keeps the record of productId:
    // "signing-record-<id>.json" in the application-data folder
    // (QStandardPaths::AppLocalDataLocation: ~/.local/share/velmora-helper on
    // Linux, %LOCALAPPDATA%\velmora-helper on Windows).
    static QString defaultPath(const QString &productId);

    const QString &path() const;

    // The newest signing time, in seconds since 1970, accepted for the file
    // named fileName, by this program or found in the file; 0 when none is.
    qint64 newest(const QString &fileName) const;

    // Records signedAt for fileName unless a time as new is recorded already
    // (by this program or by another copy). Does nothing in a read-only
    // record. Returns before the file is written.
    void accept(const QString &fileName, qint64 signedAt);

    // Waits until every time accepted so far is in the file (or could not be
    // written, which is logged).
    void waitUntilWritten() const;

private:
    Q_DISABLE_COPY_MOVE(SigningRecord)

    struct File;
    // Shared with the writing thread, which may outlive this object's owner
    // for as long as a write takes.
    const std::shared_ptr<File> m_file;
};
