#pragma once

#include <QAccessibleWidget>

class CustomComboBox;

// The version chooser as a screen reader should meet it: a combo box named by
// its accessible name ("选择版本"), whose text is the version shown, with the
// open list and the face as its children, as Qt's own combo boxes have them.
// (Qt's own names a combo box on Linux by its current text.)
class CustomComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit CustomComboBoxAccessible(CustomComboBox *combo);

    void *interface_cast(QAccessible::InterfaceType type) override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

    // The version shown, as read-only text.
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    CustomComboBox *combo() const;
};
