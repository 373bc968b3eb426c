// The window as the operator first sees it: every control where it belongs,
// with its text, and the menus with their check marks.
#include "tests/support/Form_Fixture.h"
#include "operator/Strings.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include "platform/toolkit/Log_View.h"
#include <QPushButton>

namespace {

// One expected control, looked up in the window by object name.
struct Control_Row {
    const char* name;
    int left, top, width, height;   // twips
    const char* text;               // text or caption after start-up
    // Text4 is the one row expected to start disabled.
    bool enabled;
};

// The designer's table of controls, written out from the window's design and
// not from operator/Form1_design.cpp, so the window is held to its design
// rather than to itself. Keep it in the design's order and units.
const Control_Row Controls[] = {
    { "Text1", 3240, 720, 2535, 5055, "", true },
    { "Text3", 600, 600, 1455, 5055, "  ", true },
    { "Text6", 6000, 840, 1215, 495, "3", true },
    { "Text2", 6000, 1320, 1215, 495, "3", true },
    { "Text7", 6000, 1800, 1215, 495, "0", true },
    { "Text8", 6000, 2280, 1215, 495, "10", true },
    { "Text9", 6000, 2760, 1215, 495, "0", true },
    { "Text10", 6000, 3240, 1215, 495, "2", true },
    { "Text11", 6000, 3720, 1215, 495, " ", true },
    { "Text12", 6000, 4200, 1215, 495, " ", true },
    { "Text13", 960, 6720, 1455, 495, " ", true },
    { "Text14", 960, 6000, 1215, 495, " ", true },
    { "Text15", 3360, 6000, 1215, 495, " ", true },
    { "Text4", 5280, 6120, 615, 270, "1000", false },
    { "Text5", 6360, 5760, 855, 375, "Text5", true },
    { "Command1", 1200, 0, 1095, 255, "开启串口", true },
    { "Command9", 2760, 0, 975, 255, "清除窗口", true },
    { "Command19", 4920, 0, 975, 255, "关闭串口", true },
    { "Command7", 6120, 6600, 615, 255, "发送", true },
    { "Check4", 5280, 5760, 1215, 255, "自动发送", true },
    { "Label3", 2640, 360, 1095, 255, "接收显示框：", true },
    { "Label1", 7440, 840, 495, 375, "地址", true },
    { "Label5", 7440, 1440, 615, 375, "功能码", true },
    { "Label6", 7320, 1920, 1575, 255, "起始寄存器高字节", true },
    { "Label7", 7320, 2400, 1455, 255, "起始寄存器低字节", true },
    { "Label14", 7320, 2880, 1455, 255, "寄存器数量高字节", true },
    { "Label15", 7320, 3360, 1455, 255, "寄存器数量低字节", true },
    { "Label16", 7320, 3840, 1335, 255, "CRCLOW", true },
    { "Label17", 7320, 4320, 1575, 375, "CRCHIGH", true },
    { "Label8", 5400, 2760, 495, 375, "数量high", true },
    { "Label9", 5400, 3240, 375, 375, "数量low", true },
    { "Label10", 5400, 3720, 375, 375, "crcl", true },
    { "Label11", 5400, 4320, 375, 255, "crch", true },
    { "Label12", 120, 6000, 615, 375, "流量高", true },
    { "Label13", 2400, 6120, 735, 255, "流量低", true },
    { "pv", 240, 6720, 615, 375, "瞬时值", true },
    { "Label4", 4080, 5280, 975, 375, "发送次数", true },
    { "Label2", 5880, 6120, 615, 255, "MS每次", true },
};

// Reads the visible text whatever the kind of control. A kind not handled here yields a marker
// that matches no row, so the comparison fails and shows why.
QString Shown_Text(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<platform::toolkit::Log_View*>(w)) return e->Text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return QStringLiteral("<unknown kind>");
}

using Design_Test = Form_Fixture;

} // namespace

// Holds each row of Controls against the live widget, then checks a few properties the table has
// no column for.
TEST_F(Design_Test, EveryControlHasItsPlaceTextAndState)
{
    for (const auto& row : Controls) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(QString::fromUtf8(row.name));
        // Ends the whole test at the first missing control, because the lines below use the
        // pointer.
        ASSERT_NE(w, nullptr);
        // Fifteen twips make one pixel at 96 dpi. Text1 at 3240, 720 with size 2535 by 5055
        // becomes 216, 48 with size 169 by 337. All table values are multiples of 15, so the
        // integer division loses nothing; a new row should keep to that.
        EXPECT_EQ(w->geometry(), QRect(row.left / 15, row.top / 15, row.width / 15, row.height / 15));
        EXPECT_EQ(Shown_Text(w), QString::fromUtf8(row.text));
        EXPECT_EQ(w->isEnabled(), row.enabled);
    }
    EXPECT_EQ(form->centralWidget()->size(), QSize(606, 489));
    EXPECT_FALSE(form->Check4.Widget()->isChecked());
    EXPECT_TRUE(qobject_cast<platform::toolkit::Log_View*>(form->Text1.Widget()) != nullptr);
    auto* dec = qobject_cast<platform::toolkit::Log_View*>(form->Text3.Widget());
    ASSERT_TRUE(dec != nullptr);
    // Masked because the alignment may carry vertical flags too.
    EXPECT_EQ(dec->Alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(Design_Test, FontsOfCounterAndItsLabel)
{
    QFont counter = form->Text5.Widget()->font();
    EXPECT_TRUE(counter.bold());
    EXPECT_TRUE(counter.underline());
    EXPECT_DOUBLE_EQ(counter.pointSizeF(), 14.25);
    // Looks at the families asked for, not at the font finally drawn, so it holds on a machine
    // where this font is not installed.
    EXPECT_TRUE(counter.families().contains(QStringLiteral("宋体")));
    QFont label = form->Label4.Widget()->font();
    EXPECT_TRUE(label.italic());
    EXPECT_DOUBLE_EQ(label.pointSizeF(), 10.5);
    EXPECT_TRUE(label.families().contains(QStringLiteral("楷体_GB2312")));
    // Compared with the application's palette and not with a fixed colour, so the check follows
    // whatever palette the platform brings.
    EXPECT_EQ(form->Label4.Widget()->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::ToolTipBase));
}

TEST_F(Design_Test, TabOrderStartsAtTheHexLog)
{
    // The expected stops in sequence. Text4 belongs here although it starts disabled, since the
    // focus chain lists disabled widgets too.
    const char* order[] = { "Text1", "Command19", "Check4", "Command7", "Command9", "Text4", "Text3",
                            "Text5", "Command1", "Text6", "Text7", "Text2", "Text8", "Text9", "Text10",
                            "Text11", "Text12", "Text13", "Text14", "Text15" };
    std::vector<QString> chain;
    QWidget* first = form->Text1.Widget();
    QWidget* w = first;
    // The focus chain is a ring, so the walk ends when it is back at Text1. The limit of 40 also
    // ends it if named stops keep coming without Text1 turning up again.
    do {
        // Leaves out widgets without an object name and those the Tab key does not reach. The
        // policy is a set of flags, so a strong focus policy passes as well.
        if (!w->objectName().isEmpty() && w->focusPolicy() & Qt::TabFocus)
            chain.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != first && chain.size() < 40);
    std::vector<QString> expected;
    for (const char* n : order)
        expected.push_back(QString::fromUtf8(n));
    // Compares the leading twenty stops and ignores further ones behind them. A chain that is too
    // short keeps its length and fails the comparison.
    chain.resize(std::min(chain.size(), expected.size()));
    EXPECT_EQ(chain, expected);
}

// Goes from single entries to the titles of the menus, then to the sequence inside the function
// menu and along the menu bar.
TEST_F(Design_Test, MenusCarryTheirCaptionsAndCheckMarks)
{
    struct Menu_Row { const char* name; const char* caption; bool checkable; bool checked; };
    // Among the ports COM1 is checked and among the rates 9600, which agrees with the window title
    // expected after the first tick.
    const Menu_Row items[] = {
        { "savechuangkou", "保存窗口到文件", false, false },
        { "clearwin", "清除窗口", false, false },
        { "quitpro", "退出", false, false },
        { "comm1", "COM1", true, true },
        { "comm2", "COM2", true, false },
        { "bt0", "300", true, false }, { "bt1", "600", true, false }, { "bt2", "1200", true, false },
        { "bt3", "2400", true, false }, { "bt4", "4800", true, false }, { "bt5", "9600", true, true },
        { "bt6", "19200", true, false }, { "bt7", "38400", true, false }, { "bt8", "57600", true, false },
        { "bt9", "115200", true, false },
        { "setother——", "8数据位，无校验，2停止位", true, true },
        { "guanyu", "关于本软件", false, false },
    };
    for (const auto& row : items) {
        SCOPED_TRACE(row.name);
        auto* a = form->findChild<QAction*>(QString::fromUtf8(row.name));
        // The action is dereferenced next, so a missing one has to end the test here.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_EQ(a->isChecked(), row.checked);
    }
    const char* menus[][2] = { { "gongneng", "功能" }, { "chuankoushezhi", "串口设置" }, { "duankou", "端口" },
                               { "botelv", "波特率" }, { "setother", "其他" }, { "bangzhu", "说明" } };
    for (auto& m : menus) {
        auto* menu = form->findChild<QMenu*>(QString::fromUtf8(m[0]));
        ASSERT_NE(menu, nullptr) << m[0];
        EXPECT_EQ(menu->title(), QString::fromUtf8(m[1]));
    }
    // The function menu: save, separator, clear, separator, exit.
    auto* gongneng = form->findChild<QMenu*>(QStringLiteral("gongneng"));
    const auto actions = gongneng->actions();
    // The size is settled first, as the next checks index positions 1 and 3.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[3]->isSeparator());
    // Top level order.
    QStringList top;
    for (QAction* a : form->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList { "功能", "串口设置", "说明" }));
}

// Asks for twice the size and then for a maximized window; neither may move a control or change
// the central area.
TEST_F(Design_Test, ResizingMovesNothing)
{
    const QSize before = form->size();
    const QRect text1 = form->Text1.Widget()->geometry();
    form->resize(before * 2);
    form->showMaximized();
    // Lets the event loop run so that pending resize and layout events are handled before the
    // geometry is read.
    Pump_For(50);
    EXPECT_EQ(form->Text1.Widget()->geometry(), text1);
    EXPECT_EQ(form->centralWidget()->size(), QSize(606, 489));
    // Equal limits are what fixes the window's size.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

TEST_F(Design_Test, TitleAndCounterBeforeTheFirstTick)
{
    // Start() ran in SetUp without spinning the loop: no tick yet.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("v"));
    // The counter box still shows its design text here. Running the event loop before this point
    // could let the tick replace both the title and this text.
    EXPECT_EQ(form->Text5.Text(), QStringLiteral("Text5"));
    EXPECT_FALSE(form->windowIcon().isNull());
    const QList<QSize> icons = form->windowIcon().availableSizes();
    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
        EXPECT_TRUE(icons.contains(QSize(size, size))) << size;
    EXPECT_EQ(form->fasong_num, 0);
    // Waits for the title to change instead of sleeping a fixed time. The checks behind it expect
    // the same tick to have written the counter, turning "Text5" into "0".
    ASSERT_TRUE(Pump_Until([&] { return form->windowTitle() != QStringLiteral("v"); }, 2000));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM1,9600,n,8,1,closed"));
    EXPECT_EQ(form->Text5.Text(), QStringLiteral("0"));
}

// Measures captions with the font each control really has, so a substituted font that runs wider
// is caught too.
TEST_F(Design_Test, NoCaptionIsCutOff)
{
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (l->objectName().isEmpty() || l->text().isEmpty())
            continue;
        SCOPED_TRACE(l->objectName().toStdString());
        // Wraps the caption at the label's own width under a practically unlimited height, so the
        // result is the height it needs. The width can still come out too large when a single word
        // does not fit on a line.
        const QRect need = QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 100000),
                                                                Qt::TextWordWrap | Qt::AlignLeft, l->text());
        EXPECT_LE(need.width(), l->width());
        EXPECT_LE(need.height(), l->height());
    }
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
        if (b->objectName().isEmpty())
            continue;
        SCOPED_TRACE(b->objectName().toStdString());
        // A button's caption is measured as one unwrapped line, so its plain advance is compared
        // with the width.
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width());
    }
}
