#include "net/signingrecord.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <cmath>
#include <utility>

namespace {

const QLatin1String productKey("product");
const QLatin1String timesKey("newestSigningTimes");

const QLatin1String lockSuffix(".lock");

// A record is a few hundred bytes; anything much larger is no record.
constexpr qint64 maxRecordBytes = 64 * 1024;
// How long to wait for another copy of the program that is writing it.
constexpr int lockWaitMs = 2000;
// A write, or the writer's read, that fails is tried again after these
// pauses, doubling: 1.55 s in all, on the pool thread.
constexpr int firstRetryPauseMs = 50;
constexpr int lastRetryPauseMs = 800;
// What a read for a signature's judgement may wait: the writer holds the
// lock for a few milliseconds, and the request waits meanwhile.
constexpr int readLockWaitMs = 200;
constexpr int readLastRetryPauseMs = 100; // 150 ms in all
// Seconds a JSON number holds exactly.
constexpr double largestTime = 9007199254740992.0; // 2^53

} // namespace

// The file and what this program accepted for it, shared by the record and
// the thread that writes it.
struct SigningRecord::File
{
    enum class State {
        Read,
        Missing,
        Damaged,
        // A file that could not be opened just now: on Windows another
        // program may hold it open without sharing it. It is not replaced.
        Unreadable,
    };

    File(QString path, QString productId, Access access)
        : path(std::move(path))
        , productId(std::move(productId))
        , access(access)
    { }

    // What the file holds now; empty when it is missing, damaged or cannot
    // be read (state says which, and the last two are logged once each).
    // Opening is tried again after pauses up to lastPauseMs (0: never).
    // Under the lock.
    QHash<QString, qint64> read(State *state, int lastPauseMs);
    bool write(const QHash<QString, qint64> &times) const;
    // Writes what was accepted until nothing new is left, or a write fails;
    // on a pool thread.
    void writeAccepted();
    // Merges times into the file, under the lock; false when they could not
    // be written (logged).
    bool writeTimes(const QHash<QString, qint64> &times);

    const QString path;
    const QString productId;
    const Access access;
    std::atomic_bool damageLogged { false };
    std::atomic_bool unreadableLogged { false };
    // Once the lock, or the file, could not be had for a read, the reads
    // that follow do not wait for them again.
    std::atomic_bool readLockFailed { false };
    std::atomic_bool readFailed { false };

    QMutex mutex; // guards what follows
    QHash<QString, qint64> accepted; // by this program, newest first
    // Accepted, not yet in the file: what a write took and could not write
    // comes back here, for the next acceptance to write.
    QHash<QString, qint64> unwritten;
    bool writing = false;
    QWaitCondition written;
};

SigningRecord::SigningRecord(QString path, QString productId, Access access)
    : m_file(std::make_shared<File>(std::move(path), std::move(productId), access))
{ }

SigningRecord::~SigningRecord()
{
    waitUntilWritten();
}

QString SigningRecord::defaultPath(const QString &productId)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/signing-record-%1.json").arg(productId);
}

const QString &SigningRecord::path() const
{
    return m_file->path;
}

qint64 SigningRecord::newest(const QString &fileName) const
{
    File &file = *m_file;
    qint64 recorded = 0;
    {
#ifdef Q_OS_WIN
        // On Windows a file that is open cannot be replaced: read at the
        // wrong moment, it would make a write fail. So the read takes the
        // lock a write takes (elsewhere the replacement is atomic whoever
        // reads, and the lock file's flush would only cost the request).
        // Should the lock not come (a lock file that cannot be removed), the
        // file is read all the same, and later reads do not wait for it.
        QLockFile lockFile(file.path + lockSuffix);
        if (!file.readLockFailed && !lockFile.tryLock(readLockWaitMs))
            file.readLockFailed = true;
#endif
        File::State state;
        recorded = file.read(&state, file.readFailed ? 0 : readLastRetryPauseMs).value(fileName, 0);
        if (state == File::State::Unreadable)
            file.readFailed = true;
    }
    const QMutexLocker lock(&file.mutex);
    return qMax(recorded, file.accepted.value(fileName, 0));
}

void SigningRecord::accept(const QString &fileName, qint64 signedAt)
{
    File &file = *m_file;
    if (file.access == Access::ReadOnly)
        return;
    {
        const QMutexLocker lock(&file.mutex);
        if (file.accepted.value(fileName, 0) < signedAt) {
            file.accepted.insert(fileName, signedAt);
            file.unwritten.insert(fileName, signedAt);
        }
        // The write under way takes it too. With none, what an earlier write
        // could not write is written now, even for a time known already.
        if (file.writing || file.unwritten.isEmpty())
            return;
        file.writing = true;
    }
    QThreadPool::globalInstance()->start([file = m_file] { file->writeAccepted(); });
}

void SigningRecord::waitUntilWritten() const
{
    File &file = *m_file;
    QMutexLocker lock(&file.mutex);
    while (file.writing)
        file.written.wait(&file.mutex);
}

void SigningRecord::File::writeAccepted()
{
    QMutexLocker lock(&mutex);
    while (!unwritten.isEmpty()) {
        const QHash<QString, qint64> times = std::exchange(unwritten, {});
        lock.unlock();
        const bool done = writeTimes(times);
        lock.relock();
        if (!done) {
            // Kept for the next acceptance, rather than tried on and on.
            for (auto it = times.cbegin(); it != times.cend(); ++it) {
                if (unwritten.value(it.key(), 0) < it.value())
                    unwritten.insert(it.key(), it.value());
            }
            break;
        }
    }
    writing = false;
    written.wakeAll();
}

bool SigningRecord::File::writeTimes(const QHash<QString, qint64> &times)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Another copy of the program may write it at the same moment: what it
    // wrote is read again under the lock and kept.
    QLockFile lockFile(path + lockSuffix);
    if (!QDir().mkpath(folder)) {
        qDebug().noquote() << QStringLiteral("签名记录无法写入：无法建立文件夹 %1").arg(folder);
        return false;
    }
    if (!lockFile.tryLock(lockWaitMs)) {
        qDebug().noquote() << QStringLiteral(
                                  "签名记录 %1 正被另一个程序写入，这次的签名时间稍后再记")
                                  .arg(QDir::toNativeSeparators(path));
        return false;
    }
    State state;
    QHash<QString, qint64> merged = read(&state, lastRetryPauseMs);
    if (state == State::Unreadable)
        return false;
    bool newer = state != State::Read;
    QHash<QString, qint64> all = times;
    if (newer) {
        // Started afresh: with every time this program accepted, not only
        // the ones this write took.
        const QMutexLocker lock(&mutex);
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            all.insert(it.key(), qMax(all.value(it.key(), 0), it.value()));
    }
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (merged.value(it.key(), 0) < it.value()) {
            merged.insert(it.key(), it.value());
            newer = true;
        }
    }
    if (!newer)
        return true;
    if (!write(merged))
        return false;
    if (state == State::Missing) {
        qDebug().noquote()
            << QStringLiteral("签名记录 %1 不存在，已新建").arg(QDir::toNativeSeparators(path));
    } else if (state == State::Damaged) {
        qDebug().noquote()
            << QStringLiteral("签名记录 %1 已重新建立").arg(QDir::toNativeSeparators(path));
    }
    return true;
}

QHash<QString, qint64> SigningRecord::File::read(State *state, int lastPauseMs)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        *state = State::Missing;
        return {};
    }
    bool opened = file.open(QIODevice::ReadOnly);
    // A file that cannot be opened is not damaged: it is tried again for a
    // moment, and then left as it is (a folder in its place is damage).
    for (int pauseMs = firstRetryPauseMs; !opened && info.isFile() && pauseMs <= lastPauseMs;
         pauseMs *= 2) {
        QThread::msleep(pauseMs);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened && info.isFile()) {
        *state = State::Unreadable;
        if (!unreadableLogged.exchange(true)) {
            qDebug().noquote() << QStringLiteral("签名记录 %1 现在无法读取（%2）")
                                      .arg(QDir::toNativeSeparators(path), file.errorString());
        }
        return {};
    }
    QString damage;
    QHash<QString, qint64> times;
    if (!opened) {
        damage = file.errorString();
    } else if (file.size() > maxRecordBytes) {
        damage = QStringLiteral("有 %1 字节，不是签名记录").arg(file.size());
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        const QJsonObject object = document.object();
        if (!document.isObject()) {
            damage = error.error == QJsonParseError::NoError ? QStringLiteral("不是 JSON 对象")
                                                             : error.errorString();
        } else if (object.value(productKey).toString() != productId) {
            damage = QStringLiteral("不是产品 %1 的记录").arg(productId);
        } else if (!object.value(timesKey).isObject()) {
            damage = QStringLiteral("缺少 \"%1\"").arg(timesKey);
        }
        const QJsonObject recorded = object.value(timesKey).toObject();
        for (auto it = recorded.begin(); damage.isEmpty() && it != recorded.end(); ++it) {
            const double seconds = it.value().toDouble(-1);
            if (seconds < 0 || seconds > largestTime || std::floor(seconds) != seconds)
                damage = QStringLiteral("\"%1\" 的时间无效").arg(it.key());
            else
                times.insert(it.key(), static_cast<qint64>(seconds));
        }
    }
    if (damage.isEmpty()) {
        *state = State::Read;
        return times;
    }
    *state = State::Damaged;
    if (!damageLogged.exchange(true)) {
        qDebug().noquote() << QStringLiteral("签名记录 %1 已损坏（%2），按空记录处理")
                                  .arg(QDir::toNativeSeparators(path), damage);
    }
    return {};
}

bool SigningRecord::File::write(const QHash<QString, qint64> &times) const
{
    QJsonObject recorded;
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        recorded.insert(it.key(), static_cast<double>(it.value()));
    const QJsonObject object { { productKey, productId }, { timesKey, recorded } };

    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

    // Written to a file beside it and renamed over it: never half a record.
    // On Windows the renaming fails while another program (a virus scanner,
    // an indexer) has the record open, so it is tried again for a moment.
    QString error;
    for (int pauseMs = firstRetryPauseMs;; pauseMs *= 2) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return true;
        error = file.errorString();
        if (pauseMs > lastRetryPauseMs)
            break;
        QThread::msleep(pauseMs);
    }
    qDebug().noquote()
        << QStringLiteral("签名记录 %1 无法写入：%2").arg(QDir::toNativeSeparators(path), error);
    return false;
}
