#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>

// Watches for a modal message box, remembers what it said and closes it with
// its OK button, as a user would, or with the buttons it was told to press,
// one box after another.
class MessageBoxCloser : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxCloser(QObject *parent = nullptr);
    ~MessageBoxCloser() override;

    // The buttons to press in the next boxes, in order; then OK again.
    void pressInTurn(const QList<QMessageBox::StandardButton> &buttons) { m_answers = buttons; }

    int boxesClosed() const { return m_boxesClosed; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QString informativeText() const { return m_informativeText; }
    QMessageBox::Icon icon() const { return m_icon; }
    QMessageBox::StandardButtons buttons() const { return m_buttons; }
    bool hadParent() const { return m_hadParent; }

private:
    Q_DISABLE_COPY_MOVE(MessageBoxCloser)

    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    int m_boxesClosed = 0;
    QString m_title;
    QString m_text;
    QString m_informativeText;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons m_buttons;
    bool m_hadParent = false;
};
