#pragma once

#include <QLineEdit>

// A read-only face for a combo box: swallows presses (no cursor, selection or
// drag) and reports a left click on release.
class ClickableLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ClickableLineEdit(QWidget *parent = nullptr);
    ~ClickableLineEdit() override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(ClickableLineEdit)
};
