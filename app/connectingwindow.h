#pragma once

#include <QWidget>

// The small window that says the program is still waiting for the service,
// shown when start-up takes longer than a moment. Closing it is how the user
// gives up; it never ends the application by itself.
class ConnectingWindow : public QWidget
{
    Q_OBJECT

public:
    // How long start-up may take before the window appears.
    static constexpr int appearDelayMs = 500;

    explicit ConnectingWindow(QWidget *parent = nullptr);
    ~ConnectingWindow() override;

signals:
    // The user closed the window.
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(ConnectingWindow)
};
