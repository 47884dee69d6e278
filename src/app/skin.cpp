/*
 * Gives the whole application one look: the Fusion style, a blue palette, a CJK font when one is
 * installed, and a style sheet for tabs, buttons, headers and the frame named collectPanel.
 */
#include "skin.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>

namespace qu {

void applySkin(QApplication& app)
{
    // Fusion draws with the application palette, so the colors below look the same on every
    // platform.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(0xEA, 0xF2, 0xFB);
    const QColor base(Qt::white);
    const QColor blue(0x1E, 0x6F, 0xD9);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, QColor(0x1B, 0x2B, 0x41));
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF7, 0xFC));
    p.setColor(QPalette::Text, QColor(0x1B, 0x2B, 0x41));
    p.setColor(QPalette::Button, QColor(0xD6, 0xE6, 0xFA));
    p.setColor(QPalette::ButtonText, QColor(0x0D, 0x3C, 0x7A));
    p.setColor(QPalette::Highlight, blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, blue);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, QColor(0x1B, 0x2B, 0x41));
    // The two-argument setColor calls above set their roles for every color group; these calls
    // override only the disabled state, so they must stay after them.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x9B, 0xB3));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x5A, 0x6B, 0x83));
    app.setPalette(p);

    // Chinese captions need a CJK font; prefer WenQuanYi when it is installed.
    const QStringList families = QFontDatabase::families();
    // The list order is the preference, and the first installed family wins; when none is
    // installed, the default font and size stay.
    for (const char* name : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC"}) {
        if (families.contains(QString::fromLatin1(name))) {
            QFont f(QString::fromLatin1(name));
            f.setPointSize(10);
            app.setFont(f);
            break;
        }
    }
    // Applied after the palette; for the widgets these rules match, such as push buttons with
    // their gradient, the sheet's colors override the palette's.
    app.setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: 1px solid #9DB9E0; background: #F5F9FE; }"
        "QTabBar::tab { background: #C9DDF7; color: #0D3C7A; padding: 6px 18px; border: 1px solid #9DB9E0;"
        "  border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; margin-right: 2px; }"
        "QTabBar::tab:selected { background: #1E6FD9; color: white; }"
        "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #4C93EE, stop:1 #1E6FD9);"
        "  color: white; border: 1px solid #1A5DB8; border-radius: 4px; padding: 4px 14px; }"
        "QPushButton:hover { background: #3A86EA; }"
        "QPushButton:disabled { background: #B8C9DF; color: #EEF3FA; border-color: #A5B8D2; }"
        "QHeaderView::section { background: #DCE9FA; color: #0D3C7A; border: 1px solid #B5CCEB; padding: 2px 4px; }"
        "QFrame#collectPanel { background: #F0F6FE; border: 1px solid #B5CCEB; border-radius: 4px; }"));
}

} // namespace qu
