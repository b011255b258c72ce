#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QSequentialAnimationGroup;

// A short notice in a frameless top-level window of its own: it fades in over
// the window the user works in, stays three seconds, fades out and destroys
// itself. Toasts know nothing of each other; a newer one simply lies on top.
// While it shows, a toast stays centred over that window, wherever it moves.
class ToastWindow : public QDialog
{
    Q_OBJECT

public:
    // The life of a toast, in milliseconds: visibleMs counts from the start
    // of the fade-in to the start of the fade-out.
    struct Timeline
    {
        int fadeInMs = 300;
        int visibleMs = 3000;
        int fadeOutMs = 1000;
    };

    explicit ToastWindow(const QString &text, QWidget *parent = nullptr);
    ~ToastWindow() override;

    // The timeline of the toasts shown from now on (tests shorten it).
    static void setTimeline(const Timeline &timeline);
    static Timeline timeline();

    // The window the toast belongs to: it centres over it rather than over
    // the active window. A toast whose anchor's window is not shown yet (the
    // main window before it first shows) waits for it, whatever window is
    // active meanwhile, and goes with it.
    void setAnchor(QWidget *anchor);

    void showToast();
    QString text() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void hideToast();

private:
    Q_DISABLE_COPY_MOVE(ToastWindow)

    void start();
    QWidget *windowToCentreOver() const;
    void centre();

    QLabel *m_label;
    QSequentialAnimationGroup *m_life = nullptr;
    QPointer<QWidget> m_raisedOver;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_centredOver;
};

// Raises a toast with the text and returns at once. With an anchor, the toast
// belongs to the anchor's window: it shows over it, once it is shown. GUI
// thread only.
void showToastMessage(const QString &text, QWidget *anchor = nullptr);
