#include "net/requestgroup.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {
thread_local RequestGroup *currentGroup = nullptr;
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
    // Under the lock: a member joins either before (and is cancelled here)
    // or after (and is told the reason), and none leaves, and so is gone,
    // while it is being told.
    const QMutexLocker lock(&m_mutex);
    if (!m_cancelReason.isEmpty())
        return;
    m_cancelReason = reason;
    for (Member *member : qAsConst(m_members))
        member->cancel(reason);
}

QString RequestGroup::cancelReason() const
{
    const QMutexLocker lock(&m_mutex);
    return m_cancelReason;
}

QString RequestGroup::join(Member *member)
{
    const QMutexLocker lock(&m_mutex);
    if (m_cancelReason.isEmpty())
        m_members.append(member);
    return m_cancelReason;
}

void RequestGroup::leave(Member *member)
{
    const QMutexLocker lock(&m_mutex);
    m_members.removeOne(member);
}

void RequestGroup::wait()
{
    for (const QPointer<QThread> &thread : qAsConst(m_threads)) {
        if (thread)
            thread->wait();
    }
}

RequestGroup *RequestGroup::current()
{
    return currentGroup;
}
