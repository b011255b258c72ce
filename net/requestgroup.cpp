#include "net/requestgroup.h"

#include "net/httpclient.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {
thread_local const RequestGroup *currentGroup = nullptr;
} // namespace

RequestGroup::RequestGroup(QObject *parent)
    : QObject(parent)
{ }

RequestGroup::~RequestGroup()
{
    cancel(QStringLiteral("请求已取消"));
    wait();
}

void RequestGroup::start(std::function<void()> work, QObject *context,
                         std::function<void()> finished)
{
    QThread *thread = QThread::create([this, work = std::move(work)] {
        currentGroup = this;
        work();
        currentGroup = nullptr;
    });
    thread->setParent(this);
    connect(thread, &QThread::finished, context, std::move(finished));
    // A thread that has ended goes, and what its work held with it (a
    // decoded picture): the group may live as long as the program.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_threads.append(thread);
    thread->start();
}

void RequestGroup::cancel(const QString &reason)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_cancelReason.isEmpty())
            return;
        m_cancelReason = reason;
    }
    // A request registers itself before it looks at the reason: it either
    // sees the reason, or is registered in time to be aborted here.
    HTTPClient::instance().abortRequestsOf(this, reason);
}

QString RequestGroup::cancelReason() const
{
    const QMutexLocker lock(&m_mutex);
    return m_cancelReason;
}

void RequestGroup::wait()
{
    for (const QPointer<QThread> &thread : qAsConst(m_threads)) {
        if (thread)
            thread->wait();
    }
}

const RequestGroup *RequestGroup::current()
{
    return currentGroup;
}
