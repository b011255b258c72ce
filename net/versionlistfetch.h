#pragma once

#include "net/versionitem.h"

#include <QList>
#include <QObject>

class RequestGroup;

// The product's version list, asked for on a thread of a RequestGroup, so
// that it goes out together with other requests; its outcome is handed over
// in the thread that started it.
class VersionListFetch : public QObject
{
    Q_OBJECT

public:
    explicit VersionListFetch(QObject *parent = nullptr);
    ~VersionListFetch() override;

    void start(RequestGroup &group);

    bool isFinished() const { return m_finished; }
    // Whether the request failed (it has logged its own "Error: " line).
    bool failed() const { return m_failed; }
    const QList<VersionItem> &versions() const { return m_versions; }

signals:
    void finished();

private:
    Q_DISABLE_COPY_MOVE(VersionListFetch)

    bool m_finished = false;
    bool m_failed = false;
    QList<VersionItem> m_versions;
};
