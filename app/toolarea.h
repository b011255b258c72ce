#pragma once

#include <QFrame>
#include <QScopedPointer>

namespace Ui {
class ToolArea;
}

// The top of the window's right column: the way to the product's customer
// service. A second button appears only when the product has a second link.
class ToolArea : public QFrame
{
    Q_OBJECT

public:
    explicit ToolArea(QWidget *parent = nullptr);
    ~ToolArea() override;

    void setCustomServiceUrl(const QString &url);
    void setCustomServiceUrl2(const QString &url);

private slots:
    void OpenCustomService();
    void OpenCustomService2();

private:
    Q_DISABLE_COPY_MOVE(ToolArea)

    const QScopedPointer<Ui::ToolArea> m_ui;
    QString m_customServiceUrl;
    QString m_customServiceUrl2;
};
