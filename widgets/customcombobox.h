#pragma once

#include <QComboBox>

// The version chooser: its whole face opens the list, its text is centred and
// cannot be edited, and the open list shows every entry at once as far as the
// screen allows; beyond that it scrolls.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget *parent = nullptr);
    ~CustomComboBox() override;

    // Every way of opening the list (F4, Alt+Down, Space) sizes it as a click does.
    void showPopup() override;

public slots:
    void showPopupMe();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Q_DISABLE_COPY_MOVE(CustomComboBox)
};
