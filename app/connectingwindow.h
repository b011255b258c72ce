#pragma once

#include <QDialog>

// The small window that says the program is still waiting for the service,
// shown when start-up takes longer than a moment. Closing it (or Escape) is
// how the user gives up; it never ends the application by itself.
class ConnectingWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectingWindow(QWidget *parent = nullptr);
    ~ConnectingWindow() override;

public slots:
    void reject() override;

signals:
    // The user closed the window.
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(ConnectingWindow)
};
