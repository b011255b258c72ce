#pragma once

#include <QAccessibleWidget>

class CustomLabel;

// A clickable label as a screen reader should meet it: a button named by its
// text, which the press action clicks.
class CustomLabelAccessible : public QAccessibleWidget
{
public:
    explicit CustomLabelAccessible(CustomLabel *label);

    QString text(QAccessible::Text type) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    CustomLabel *label() const;
};
