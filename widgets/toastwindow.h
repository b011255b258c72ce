#pragma once

#include <QDialog>
#include <QPointer>

// A short notice in a frameless top-level window of its own: it fades in over
// the active window, stays three seconds, fades out and destroys itself.
// Toasts know nothing of each other; a newer one simply lies on top.
class ToastWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ToastWindow(const QString &text, QWidget *parent = nullptr);
    ~ToastWindow() override;

    void showToast();

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void hideToast();

private:
    Q_DISABLE_COPY_MOVE(ToastWindow)

    QPointer<QWidget> m_anchor;
};

// Raises a toast with the text and returns at once. GUI thread only.
void showToastMessage(const QString &text);
