#pragma once

#include <QLineEdit>

// A read-only face for a combo box: swallows presses (no cursor, selection or
// drag) and reports a left click on release. Tabbing to it selects nothing
// either: the combo box shows its focus with its own frame.
class ClickableLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ClickableLineEdit(QWidget *parent = nullptr);
    ~ClickableLineEdit() override;

signals:
    void clicked();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(ClickableLineEdit)
};
