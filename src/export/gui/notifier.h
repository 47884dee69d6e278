#pragma once
// Message boxes of the program go through one small notifier, so tests can replace it
// and run without a person. The product's notifier shows QMessageBox boxes titled
// "提示" owned by the given window.
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace qu {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Information icon, title "提示".
    virtual void information(QWidget* owner, const QString& text) = 0;
    // An error the program reports (the application's error dialog).
    virtual void error(QWidget* owner, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool question(QWidget* owner, const QString& text) = 0;
};

class MessageBoxNotifier : public Notifier {
public:
    void information(QWidget* owner, const QString& text) override
    {
        QMessageBox::information(owner, QStringLiteral("提示"), text);
    }
    void error(QWidget* owner, const QString& text) override
    {
        QMessageBox::critical(owner, QStringLiteral("Quillon"), text);
    }
    bool question(QWidget* owner, const QString& text) override
    {
        return QMessageBox::question(owner, QStringLiteral("提示"), text) == QMessageBox::Yes;
    }
};

} // namespace qu
