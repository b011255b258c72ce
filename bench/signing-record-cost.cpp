// What the record of accepted signatures costs the program: reading it (each
// file's signature is judged against it) and accepting a newer signing time,
// which the request that took the file pays, on the disk that holds the
// folder given, the way the program does it; and, apart, how long the write
// that follows takes on its pool thread (SigningRecord: a lock file, the
// record read again, QSaveFile's write and rename, each of the two flushing
// its file to the disk). Prints the median and the slowest of each, in
// microseconds.
//
//   signing-record-cost [FOLDER] [ROUNDS]     default: a temporary folder, 1000

#include "net/signingrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Median and maximum of the samples, in microseconds.
QString summary(std::vector<qint64> samples)
{
    std::sort(samples.begin(), samples.end());
    return QStringLiteral("median %1 µs, max %2 µs (%3 rounds)")
        .arg(samples[samples.size() / 2] / 1000.0, 0, 'f', 1)
        .arg(samples.back() / 1000.0, 0, 'f', 1)
        .arg(samples.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The record's own log lines ("不存在，已新建" for every first write).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            QTextStream(stderr) << message << '\n';
    });
    const QStringList arguments = QCoreApplication::arguments();
    QTemporaryDir temporary;
    const QString folder = arguments.value(1, temporary.path());
    const int rounds = arguments.value(2, QStringLiteral("1000")).toInt();
    const QString path = folder + QStringLiteral("/signing-record-cost.json");
    const QStringList files { QStringLiteral("product.json"), QStringLiteral("version_list.json"),
                              QStringLiteral("icon.png"), QStringLiteral("background.png") };
    QTextStream out(stdout);

    std::vector<qint64> firstWrites;
    std::vector<qint64> writes;
    std::vector<qint64> written;
    std::vector<qint64> reads;
    QElapsedTimer clock;
    qint64 signedAt = 1797439285;
    for (int round = 0; round < rounds; ++round) {
        // A fresh program: a new record object; the first file it takes
        // writes a record that was missing (the first start).
        QFile::remove(path);
        SigningRecord record(path, QStringLiteral("88"));
        clock.start();
        record.accept(files.at(0), signedAt);
        firstWrites.push_back(clock.nsecsElapsed());
        for (const QString &file : files.mid(1))
            record.accept(file, signedAt);
        record.waitUntilWritten();
        // A start with newer files: one write each.
        ++signedAt;
        clock.start();
        record.accept(files.at(round % files.size()), signedAt);
        writes.push_back(clock.nsecsElapsed());
        record.waitUntilWritten();
        written.push_back(clock.nsecsElapsed());
        // Every start: each file's signature is judged against the record, in
        // a program started afresh (what it reads is what the file holds).
        const SigningRecord started(path, QStringLiteral("88"), SigningRecord::Access::ReadOnly);
        clock.start();
        const qint64 newest = started.newest(files.at(round % files.size()));
        reads.push_back(clock.nsecsElapsed());
        if (newest != signedAt)
            qFatal("the record does not hold what was written");
    }
    QFile::remove(path);
    out << "signing record in " << folder << '\n'
        << "read (one file's newest time):   " << summary(reads) << '\n'
        << "accept a newer time:             " << summary(writes) << '\n'
        << "accept, no record yet:           " << summary(firstWrites) << '\n'
        << "until written (pool thread):     " << summary(written) << '\n';
    return 0;
}
