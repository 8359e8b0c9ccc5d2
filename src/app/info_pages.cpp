/*
 * Builds the two pages that only show text. The start page puts a read-only plain-text
 * introduction and an HTML step guide side by side at fixed sizes. The help page holds a single
 * HTML browser that can grow. Each function returns a new widget owned by the given parent. Object
 * names and accessible names give each text box a fixed handle.
 */
#include "app/info_pages.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace caixing::app {

QWidget* createStartPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* intro = new QPlainTextEdit(page);
    intro->setObjectName("introduction");
    intro->setAccessibleName(QStringLiteral("软件介绍"));
    intro->setReadOnly(true);
    // A fixed size keeps the introduction at its set width and height whatever the window size is.
    intro->setFixedSize(288, 240);
    intro->setPlainText(QStringLiteral(
        "1. 翎沐采星是网店卖家的宝贝复制工具：它把阿里巴巴（1688）批发网上的宝贝，"
        "连同标题、价格、属性、描述和图片，一次生成淘宝助理5.X或阿里巴巴商机助理可以直接导入的数据包。\n\n"
        "2. 使用方法：在工具栏选择“单个采集”、“列表采集”或“店铺采集”，把宝贝、分类或店铺的网页地址"
        "粘贴到输入框，点击“添加到列表”；宝贝列好以后，点击“生成数据包”，完成后在保存路径下找到数据包和图片文件夹。\n\n"
        "3. 使用条款：本工具只复制您有权使用的宝贝信息；请遵守阿里巴巴和淘宝的规则，"
        "因使用他人宝贝信息引起的纠纷由使用者自行承担。"));
    auto* news = new QTextBrowser(page);
    news->setObjectName("startHtml");
    news->setAccessibleName(QStringLiteral("使用步骤"));
    news->setFixedSize(384, 240);
    news->setHtml(QStringLiteral(
        "<h3 style='color:#1f6fb8'>三步生成数据包</h3>"
        "<ol><li><b>选模式</b>：单个、列表或店铺采集。</li>"
        "<li><b>添加到列表</b>：粘贴地址，点一下即可，可以多次添加。</li>"
        "<li><b>生成数据包</b>：五个线程同时复制，进度写在“操作记录”里。</li></ol>"
        "<p>“下载配置”里可以选择是否下载描述图片、怎样处理描述里的超链接，以及生成哪一种数据包。</p>"
        "<p style='color:#7a8794'>每次最多采集1000个宝贝。</p>"));
    auto* layout = new QHBoxLayout(page);
    // Top alignment keeps both boxes at the top edge when the page is taller than they are.
    layout->addWidget(intro, 0, Qt::AlignTop);
    layout->addWidget(news, 0, Qt::AlignTop);
    // The trailing stretch takes any extra width, so the two fixed boxes stay at the left.
    layout->addStretch();
    return page;
}

QWidget* createHelpPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* help = new QTextBrowser(page);
    help->setObjectName("helpHtml");
    help->setAccessibleName(QStringLiteral("使用帮助"));
    // A minimum size rather than a fixed one lets the help text grow with the window.
    help->setMinimumSize(700, 440);
    help->setHtml(QStringLiteral(
        "<h2 style='color:#1f6fb8'>使用帮助</h2>"
        "<h3>一、采集宝贝</h3>"
        "<p><b>单个采集</b>：输入一个宝贝页面的地址，点击“添加到列表”，列表里增加一行。</p>"
        "<p><b>列表采集</b>：输入店铺里某个分类的网页地址，程序读出全部分页，把分类里的宝贝都加入列表。</p>"
        "<p><b>店铺采集</b>：输入店铺首页地址，程序读出整个店铺的宝贝。店铺页面不能列出宝贝时，"
        "点击输入框右边的“3”按钮登录一下即可。</p>"
        "<h3>二、整理列表</h3>"
        "<p>“删除”去掉选中的行，“清空”去掉全部；“导出列表”把列表存为文本文件，下次用“导入列表”读回来。"
        "在列表上点右键可以复制宝贝地址或名称、用浏览器打开宝贝、用电子表格打开整个列表。</p>"
        "<h3>三、生成数据包</h3>"
        "<p>“保存路径”是数据包文件，点“更改”可以另选。点击“生成数据包”后，五个线程同时复制，"
        "可以随时“暂停”、“继续”或“停止”。完成后右下角弹出“复制完成！”，成功的宝贝从列表里去掉，"
        "失败的留在列表里，可以再生成一次。</p>"
        "<p><b>每次采集数量不超过1000个</b>：宝贝太多时，先“导出列表”，把文件拆成几份，分几次导入生成。</p>"
        "<h3>四、下载配置</h3>"
        "<p>选择是否下载描述图片、图片下载失败时怎样处理、描述里的超链接怎样处理，以及生成淘宝助理还是商机助理数据包，"
        "然后点击“保存配置”。</p>"
        "<h3>五、托盘</h3>"
        "<p>关闭窗口时程序留在系统托盘里继续运行；双击托盘图标打开窗口，右键菜单“退出程序”结束程序。</p>"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(help);
    return page;
}

}  // namespace caixing::app
