#pragma once
// The windows' notifier: QMessageBox boxes owned by the given window. Information and
// questions are titled "提示", errors "Quillon". Each call blocks until the user answers.
#include "util/notifier.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace qu {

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
