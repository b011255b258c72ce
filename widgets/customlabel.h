#pragma once

#include <QLabel>

// A label that reports a left-button press. Presses of any button stop here.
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

private:
    Q_DISABLE_COPY_MOVE(CustomLabel)
};
