#include "net/signingrecord.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace {

const QLatin1String productKey("product");
const QLatin1String timesKey("newestSigningTimes");

// A record is a few hundred bytes; anything much larger is no record.
constexpr qint64 maxRecordBytes = 64 * 1024;
// How long to wait for another copy of the program that is writing it.
constexpr int lockWaitMs = 2000;
// Seconds a JSON number holds exactly.
constexpr double largestTime = 9007199254740992.0; // 2^53

} // namespace

SigningRecord::SigningRecord(QString path, QString productId, Access access)
    : m_path(std::move(path))
    , m_productId(std::move(productId))
    , m_access(access)
{ }

QString SigningRecord::defaultPath(const QString &productId)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/signing-record-%1.json").arg(productId);
}

qint64 SigningRecord::newest(const QString &fileName) const
{
    const QMutexLocker lock(&m_mutex);
    State state;
    return read(&state).value(fileName, 0);
}

void SigningRecord::accept(const QString &fileName, qint64 signedAt)
{
    if (m_access == Access::ReadOnly)
        return;
    const QMutexLocker lock(&m_mutex);
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qDebug().noquote() << QStringLiteral("签名记录无法写入：无法建立文件夹 %1").arg(folder);
        return;
    }
    // Another copy of the program may write it at the same moment: what it
    // wrote is read again under the lock and kept.
    QLockFile lockFile(m_path + QStringLiteral(".lock"));
    if (!lockFile.tryLock(lockWaitMs)) {
        qDebug().noquote() << QStringLiteral(
                                  "签名记录 %1 正被另一个程序写入，这次的签名时间没有记下")
                                  .arg(QDir::toNativeSeparators(m_path));
        return;
    }
    State state;
    QHash<QString, qint64> times = read(&state);
    if (state == State::Read && times.value(fileName, 0) >= signedAt)
        return;
    times.insert(fileName, qMax(times.value(fileName, 0), signedAt));
    if (!write(times))
        return;
    if (state == State::Missing) {
        qDebug().noquote()
            << QStringLiteral("签名记录 %1 不存在，已新建").arg(QDir::toNativeSeparators(m_path));
    } else if (state == State::Damaged) {
        qDebug().noquote()
            << QStringLiteral("签名记录 %1 已重新建立").arg(QDir::toNativeSeparators(m_path));
    }
}

QHash<QString, qint64> SigningRecord::read(State *state) const
{
    QFile file(m_path);
    if (!file.exists()) {
        *state = State::Missing;
        return {};
    }
    QString damage;
    QHash<QString, qint64> times;
    if (!file.open(QIODevice::ReadOnly)) {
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
        } else if (object.value(productKey).toString() != m_productId) {
            damage = QStringLiteral("不是产品 %1 的记录").arg(m_productId);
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
    if (!m_damageLogged) {
        m_damageLogged = true;
        qDebug().noquote() << QStringLiteral("签名记录 %1 已损坏（%2），按空记录处理")
                                  .arg(QDir::toNativeSeparators(m_path), damage);
    }
    return {};
}

bool SigningRecord::write(const QHash<QString, qint64> &times) const
{
    QJsonObject recorded;
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        recorded.insert(it.key(), static_cast<double>(it.value()));
    const QJsonObject object { { productKey, m_productId }, { timesKey, recorded } };

    // Written to a file beside it and renamed over it: never half a record.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0
        || !file.commit()) {
        qDebug().noquote() << QStringLiteral("签名记录 %1 无法写入：%2")
                                  .arg(QDir::toNativeSeparators(m_path), file.errorString());
        return false;
    }
    return true;
}
