// Layout of the main window: four tabs, the collection panel under the grid.
#include "tform2.h"

#include "console/reportview.h"
#include "console/resultsmodel.h"
#include "session/crawlsession.h"
#include "session/runreportcollector.h"
#include "console/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace qu {
namespace {

// Builds a status label in green text. It is selectable by mouse so a message can be copied, and
// it starts as two spaces rather than empty.
QLabel* greenLabel(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("  "), parent);
    label->setStyleSheet(QStringLiteral("color: #1a8f2e;"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Every button in the panel and the tabs is made here, so they all share the 96×30 minimum size.
QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setMinimumSize(96, 30);
    return b;
}

} // namespace

// Must run after session_, notifier_ and settings_ are set, because the report tab is built from
// session_->report() and *notifier_, and the contact tab reads settings_. Tabs go in the order
// collection, report, settings, help, contact, and index 0 is shown first.
void TForm2::buildUi()
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-search")));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1);
    PageControl1->addTab(buildCollectionTab(), QStringLiteral("美团商家"));
    // The view is created without a parent; addTab reparents it into the tab widget, which then
    // owns it.
    reportView = new RunReportView(session_->report(), *notifier_);
    reportView->setObjectName(QStringLiteral("reportView"));
    PageControl1->addTab(reportView, QStringLiteral("采集报告"));
    PageControl1->addTab(buildSettingsTab(), QStringLiteral("关于系统"));
    PageControl1->addTab(buildHelpTab(), QStringLiteral("使用帮助"));
    PageControl1->addTab(buildContactTab(), QStringLiteral("联系我们"));
    PageControl1->setCurrentIndex(0);
}

// Builds the first tab: the results grid above a fixed-height command panel. Every button and the
// city link are connected here to their handlers.
QWidget* TForm2::buildCollectionTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);

    StringGrid1 = new QTableView(tab);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // The model reads the ResultGrid returned by grid() and is parented to the window, not to the
    // view.
    model_ = new ResultsModel(&grid(), this);
    StringGrid1->setModel(model_);
    // Cells cannot be edited in place, and selection works on single cells with Shift/Ctrl ranges
    // rather than whole rows.
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setShowGrid(true);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The row-number column is hidden and every row is 22 px high, matching the 22 px header;
    // column widths stay user-resizable.
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(22);
    StringGrid1->horizontalHeader()->setFixedHeight(22);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->setWordWrap(false);
    layout->addWidget(StringGrid1, 1);

    auto* panel = new QFrame(tab);
    panel->setObjectName(QStringLiteral("collectPanel"));
    // The panel's height is fixed at 180 px, so with the grid added at stretch 1 all extra window
    // height goes to the grid.
    panel->setFixedHeight(180);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(12);

    // The city list is display-only: read-only and disabled, so the user cannot type cities into
    // it; the link beside it opens the picker instead.
    cityMemo = new QPlainTextEdit(panel);
    cityMemo->setObjectName(QStringLiteral("cityMemo"));
    cityMemo->setReadOnly(true);
    cityMemo->setEnabled(false);
    cityMemo->setFixedHeight(56);
    cityMemo->setPlaceholderText(QStringLiteral("（尚未选择城市）"));
    // A rich-text link with a dummy "#" target. linkActivated fires for it, and the handler
    // ignores the target and calls MlSkinLabel1Click.
    MlSkinLabel1 = new QLabel(QStringLiteral("<a href=\"#\">选择城市</a>"), panel);
    MlSkinLabel1->setObjectName(QStringLiteral("MlSkinLabel1"));
    MlSkinLabel1->setCursor(Qt::PointingHandCursor);
    MlSkinLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(MlSkinLabel1, &QLabel::linkActivated, this, [this] { MlSkinLabel1Click(); });

    keywordEdit = new QLineEdit(panel);
    keywordEdit->setObjectName(QStringLiteral("keywordEdit"));
    keywordEdit->setMinimumWidth(220);

    caiji = button(QStringLiteral("开始采集"), panel);
    caiji->setObjectName(QStringLiteral("caiji"));
    stopBtn = button(QStringLiteral("停止采集"), panel);
    stopBtn->setObjectName(QStringLiteral("stopBtn"));
    // Stop starts disabled, since no crawl is running while the window is being built.
    stopBtn->setEnabled(false);
    ToExportBtn = button(QStringLiteral("导出数据"), panel);
    ToExportBtn->setObjectName(QStringLiteral("ToExportBtn"));
    clearBtn = button(QStringLiteral("清空数据"), panel);
    clearBtn->setObjectName(QStringLiteral("clearBtn"));
    connect(caiji, &QPushButton::clicked, this, &TForm2::caijiClick);
    connect(stopBtn, &QPushButton::clicked, this, &TForm2::stopBtnClick);
    connect(ToExportBtn, &QPushButton::clicked, this, &TForm2::ToExportBtnClick);
    connect(clearBtn, &QPushButton::clicked, this, &TForm2::clearBtnClick);

    // The count label starts at "0", in 22 pt bold blue so it stands out from the rest of the
    // panel.
    dataCountLabel = new QLabel(QStringLiteral("0"), panel);
    dataCountLabel->setObjectName(QStringLiteral("dataCountLabel"));
    QFont big = dataCountLabel->font();
    big.setPointSize(22);
    big.setBold(true);
    dataCountLabel->setFont(big);
    dataCountLabel->setStyleSheet(QStringLiteral("color: #1565c0;"));
    statusLabel = greenLabel(panel);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel2 = greenLabel(panel);
    statusLabel2->setObjectName(QStringLiteral("statusLabel2"));
    proxyLabel = new QLabel(panel);
    proxyLabel->setObjectName(QStringLiteral("proxyLabel"));
    proxyLabel->setStyleSheet(QStringLiteral("color: #555555;"));
    proxyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    CheckBox2 = new QCheckBox(QStringLiteral("不要没有联系方式的数据"), panel);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox1 = new QCheckBox(QStringLiteral("不要座机 "), panel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));

    // Left: cities and keyword. Middle: commands. Right: count and filters.
    auto* cityRow = new QHBoxLayout;
    cityRow->addWidget(cityMemo, 1);
    cityRow->addWidget(MlSkinLabel1);
    grid->addWidget(new QLabel(QStringLiteral("城市："), panel), 0, 0);
    grid->addLayout(cityRow, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("输入关键词"), panel), 1, 0);
    grid->addWidget(keywordEdit, 1, 1);

    auto* commands = new QGridLayout;
    commands->addWidget(caiji, 0, 0);
    commands->addWidget(stopBtn, 0, 1);
    commands->addWidget(ToExportBtn, 1, 0);
    commands->addWidget(clearBtn, 1, 1);
    // The four commands form a 2×2 block in column 2 spanning rows 0 and 1: start and stop on top,
    // export and clear below.
    grid->addLayout(commands, 0, 2, 2, 1);

    auto* countBox = new QVBoxLayout;
    countBox->addWidget(new QLabel(QStringLiteral("成功采集条数："), panel));
    countBox->addWidget(dataCountLabel);
    countBox->addWidget(CheckBox2);
    countBox->addWidget(CheckBox1);
    // Count and filters take column 3 over rows 0 to 2. So the two status lines in rows 2 and 3
    // span only columns 0 to 2, while the proxy line in row 4 spans all four columns.
    grid->addLayout(countBox, 0, 3, 3, 1);

    grid->addWidget(statusLabel, 2, 0, 1, 3);
    grid->addWidget(statusLabel2, 3, 0, 1, 3);
    grid->addWidget(proxyLabel, 4, 0, 1, 4);
    // Only column 1, the city list and keyword box, stretches, so extra width goes to them and the
    // labels and buttons keep their size.
    grid->setColumnStretch(1, 1);
    layout->addWidget(panel);
    return tab;
}

// Builds the settings tab: the proxy page URL with its save button on top, then the run-log switch
// and the log view, which fills the rest.
QWidget* TForm2::buildSettingsTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("URL:"), tab));
    ProxyUrlEdit = new QLineEdit(tab);
    ProxyUrlEdit->setObjectName(QStringLiteral("ProxyUrlEdit"));
    ProxyUrlEdit->setPlaceholderText(QStringLiteral("代理IP提取网址（每行一个 IP:端口）"));
    top->addWidget(ProxyUrlEdit, 1);
    settingsSaveBtn = button(QStringLiteral("保存"), tab);
    settingsSaveBtn->setObjectName(QStringLiteral("settingsSaveBtn"));
    connect(settingsSaveBtn, &QPushButton::clicked, this, &TForm2::settingsSaveBtnClick);
    top->addWidget(settingsSaveBtn);
    layout->addLayout(top);

    auto* logHead = new QHBoxLayout;
    logHead->addWidget(new QLabel(QStringLiteral("运行日志："), tab));
    logHead->addStretch(1);
    // The checkbox has no caption of its own; the label to its left and its tooltip describe it.
    SyslogCheckBox = new QCheckBox(tab);
    SyslogCheckBox->setObjectName(QStringLiteral("SyslogCheckBox"));
    SyslogCheckBox->setToolTip(QStringLiteral("记录运行日志"));
    logHead->addWidget(SyslogCheckBox);
    layout->addLayout(logHead);
    syslogMemo = new QPlainTextEdit(tab);
    syslogMemo->setObjectName(QStringLiteral("syslogMemo"));
    syslogMemo->setReadOnly(true);
    // No wrapping and permanent scroll bars, so each log entry stays on one line and long ones are
    // scrolled sideways.
    syslogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    syslogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    syslogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(syslogMemo, 1);
    return tab;
}

// Each heading and answer pair becomes a bold heading 2 pt above the default size, a word-wrapped
// answer and a 14 px gap. The final stretch keeps them all at the top.
QWidget* TForm2::buildHelpTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(24, 20, 24, 20);
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("1.使用协议"), QStringLiteral("本软件仅模拟手工采集美团网站的公开的商家数据，请勿用于非法用途。")},
        {QStringLiteral("2.杀毒软件会拦截吗？"),
         QStringLiteral("360杀毒软件有时候会拦截，如果被拦截，请允许，并且把本软件加入杀毒软件的信任软件列表。其它杀毒软件暂时没发现会拦截。")},
        {QStringLiteral("3.如何持续稳定采集数据？"), QStringLiteral("少量多次提取，是理想的采集方法。")},
    };
    for (const auto& [heading, answer] : items) {
        auto* h = new QLabel(heading, tab);
        QFont f = h->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 2);
        h->setFont(f);
        auto* a = new QLabel(answer, tab);
        a->setWordWrap(true);
        layout->addWidget(h);
        layout->addWidget(a);
        layout->addSpacing(14);
    }
    layout->addStretch(1);
    return tab;
}

// Builds the contact tab from the CONTACT group of settings_. The values are read once, here, and
// captured by copy into the button handlers, so later changes to the settings do not reach an
// already built tab.
QWidget* TForm2::buildContactTab()
{
    auto* tab = new QWidget;
    auto* layout = new QGridLayout(tab);
    layout->setContentsMargins(24, 20, 24, 20);
    // Values are trimmed, so an entry holding only whitespace counts as empty below and shows the
    // unset text.
    const auto value = [this](const char* key) {
        return settings_->value(QStringLiteral("CONTACT"), QString::fromLatin1(key)).trimmed();
    };
    const QString chat = value("chat");
    const QString chatLink = value("chatLink");
    const QString messenger = value("messenger");
    const QString company = value("company");
    const QString web = value("web");
    const QString unset = QStringLiteral("（未设置）");

    auto* chatTalk = button(QStringLiteral("点击交谈"), tab);
    // With an empty chatLink the talk button does nothing. The copy buttons always copy, so an
    // empty value puts an empty string on the clipboard.
    connect(chatTalk, &QPushButton::clicked, this, [chatLink] {
        if (!chatLink.isEmpty())
            QDesktopServices::openUrl(QUrl(chatLink));
    });
    auto* chatCopy = button(QStringLiteral("点击复制"), tab);
    connect(chatCopy, &QPushButton::clicked, this, [chat] { QGuiApplication::clipboard()->setText(chat); });
    auto* messengerCopy = button(QStringLiteral("点击复制"), tab);
    connect(messengerCopy, &QPushButton::clicked, this,
            [messenger] { QGuiApplication::clipboard()->setText(messenger); });
    // With no web address the label shows the unset text and has no link. Otherwise the address is
    // HTML-escaped and used as both the href and the visible text.
    auto* webLabel = new QLabel(web.isEmpty() ? unset : QStringLiteral("<a href=\"%1\">%1</a>").arg(web.toHtmlEscaped()), tab);
    webLabel->setCursor(Qt::PointingHandCursor);
    connect(webLabel, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

    layout->addWidget(new QLabel(QStringLiteral("客服号码："), tab), 0, 0);
    layout->addWidget(new QLabel(chat.isEmpty() ? unset : chat, tab), 0, 1);
    layout->addWidget(chatTalk, 0, 2);
    layout->addWidget(chatCopy, 0, 3);
    layout->addWidget(new QLabel(QStringLiteral("即时通讯号："), tab), 1, 0);
    layout->addWidget(new QLabel(messenger.isEmpty() ? unset : messenger, tab), 1, 1);
    layout->addWidget(messengerCopy, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("公司名称："), tab), 2, 0);
    // An unset company falls back to a fixed name rather than to the unset text used by the other
    // rows.
    layout->addWidget(new QLabel(company.isEmpty() ? QStringLiteral("Quillon") : company, tab), 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("网址："), tab), 3, 0);
    layout->addWidget(webLabel, 3, 1);
    auto* note = new QLabel(QStringLiteral("联系方式可在 app/app.ini 的 [CONTACT] 节中设置（chat、chatLink、messenger、company、web）。"), tab);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #666;"));
    layout->addWidget(note, 4, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    // Row 5 is empty and takes all extra height, which keeps rows 0 to 4 at the top of the tab.
    layout->setRowStretch(5, 1);
    return tab;
}

} // namespace qu
