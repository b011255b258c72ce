#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser: while it exists, every link the program opens
// through QDesktopServices (web, file, mail or a custom scheme) is recorded
// instead of launched, so a test also sees links that should never be opened.
// A refusing recorder plays a system without a browser: QDesktopServices
// reports every link as not opened.
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    enum class Behaviour { Open, Refuse };

    explicit LinkRecorder(Behaviour behaviour = Behaviour::Open, QObject *parent = nullptr);
    ~LinkRecorder() override;

    QList<QUrl> links() const { return m_links; }

public slots:
    void openUrl(const QUrl &url);
    // Takes no link: QDesktopServices cannot hand it one, so it reports failure.
    void refuseUrl();

private:
    Q_DISABLE_COPY_MOVE(LinkRecorder)

    QList<QUrl> m_links;
};
