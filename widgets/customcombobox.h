#pragma once

#include <QComboBox>

// The version chooser: its whole face opens the list, its text is centred and
// cannot be edited, and the open list is sized so that it never scrolls.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget *parent = nullptr);
    ~CustomComboBox() override;

public slots:
    void showPopupMe();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(CustomComboBox)
};
