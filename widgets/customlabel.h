#pragma once

#include <QLabel>

// A label that reports a left-button press, and Space or Enter while it has
// the keyboard focus. Presses of any mouse button stop here. Screen readers
// meet it as a button named by its text.
class CustomLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CustomLabel(QWidget *parent = nullptr);
    ~CustomLabel() override;

signals:
    void click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(CustomLabel)
};
