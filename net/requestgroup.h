#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

class QThread;

// Work that makes web requests, run together, each piece on a thread of its
// own, and ended together: cancelling the group aborts its requests that are
// waiting, and every request of the group that starts later fails at once
// with the same reason, without reaching the network. A request belongs to
// the group when it is made on one of the group's threads; the web client
// registers each such request with the group (join) while it waits.
//
// The web client waits for each request in a local event loop; a thread per
// piece of work is what lets several such requests wait at the same time
// while the thread that started them goes on.
//
// What a piece of work returns, or the exception it throws, is handed back
// in one way: as a ready std::shared_future, whose get() gives the value or
// throws the exception again.
class RequestGroup : public QObject
{
    Q_OBJECT

public:
    // What the group ends when it is cancelled: a request that waits.
    class Member
    {
    public:
        // Called from any thread, once, with the group's reason.
        virtual void cancel(const QString &reason) = 0;

    protected:
        ~Member() = default;
    };

    explicit RequestGroup(QObject *parent = nullptr);
    // Cancels what still runs and waits for every thread to end.
    ~RequestGroup() override;

    // Runs work() on a thread of its own, then done(outcome) in context's
    // thread, unless context is gone by then. The outcome is ready: get()
    // gives what work returned, or throws what it threw.
    template<typename Work, typename Done>
    void run(Work work, QObject *context, Done done)
    {
        using Result = std::invoke_result_t<Work &>;
        const auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::shared_future<Result> outcome = task->get_future().share();
        // The outcome is handed over, not kept: what it holds (a decoded
        // picture) goes as soon as done, taking it by value, lets go of it.
        start([task] { (*task)(); }, context,
              [outcome = std::move(outcome), done = std::move(done)]() mutable {
                  done(std::exchange(outcome, {}));
              });
    }

    // From any thread. The first reason given is the one reported; every
    // member is cancelled with it.
    void cancel(const QString &reason);
    // Empty until the group was cancelled.
    QString cancelReason() const;

    // From any thread: member is cancelled with the group from now on, until
    // it leaves. Returns the reason, and does not register member, when the
    // group was cancelled already. A member leaves before it is destroyed.
    QString join(Member *member);
    void leave(Member *member);

    // Waits until every thread of the group has ended.
    void wait();

    // The group whose thread calls this, or nullptr.
    static RequestGroup *current();

private:
    Q_DISABLE_COPY_MOVE(RequestGroup)

    void start(std::function<void()> work, QObject *context, std::function<void()> finished);

    mutable QMutex m_mutex;
    QString m_cancelReason;
    QList<Member *> m_members;
    QList<QPointer<QThread>> m_threads; // null once a thread has ended and gone
};
