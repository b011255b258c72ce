#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser: while it exists, every link the program opens
// through QDesktopServices (web, file, mail or a custom scheme) is recorded
// instead of launched, so a test also sees links that should never be opened.
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    explicit LinkRecorder(QObject *parent = nullptr);
    ~LinkRecorder() override;

    QList<QUrl> links() const { return m_links; }

public slots:
    void openUrl(const QUrl &url);

private:
    Q_DISABLE_COPY_MOVE(LinkRecorder)

    QList<QUrl> m_links;
};
