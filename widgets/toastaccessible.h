#pragma once

#include <QAccessibleWidget>

class ToastWindow;

// A toast as a screen reader should meet it: an alert whose name is its
// message, announced when it appears.
class ToastAccessible : public QAccessibleWidget
{
public:
    explicit ToastAccessible(ToastWindow *toast);

    QString text(QAccessible::Text type) const override;
};
