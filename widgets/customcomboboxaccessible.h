#pragma once

#include <QAccessibleWidget>

class CustomComboBox;

// The version chooser as a screen reader should meet it: a combo box named by
// its accessible name ("选择版本"), whose value is the version shown, with the
// open list and the face as its children, as Qt's own combo boxes have them.
// (Qt's own names a combo box on Linux by its current text.)
class CustomComboBoxAccessible : public QAccessibleWidget
{
public:
    explicit CustomComboBoxAccessible(CustomComboBox *combo);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    CustomComboBox *combo() const;
};
