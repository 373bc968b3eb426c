// The toolkit behaviours the window code relies on.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Paint_Watch.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/View_Metrics.h"
#include "platform/toolkit/StatusLine.h"
#include "platform/toolkit/Timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <sys/resource.h>
#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

struct Tick_Log {
    QElapsedTimer clock;
    std::vector<qint64> at_ms;
    Tick_Log() { clock.start(); }
    void Note() { at_ms.push_back(clock.elapsed()); }
};

} // namespace

TEST(Timer, IntervalZeroNeverFiresThoughEnabled)
{
    tk::Timer t;
    int ticks = 0;
    t.Tick = [&] { ++ticks; };
    t.Set_Interval(0);
    t.Set_Enabled(true);
    Pump_For(200);
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(ticks, 0);
    // A later positive interval brings it back.
    t.Set_Interval(10);
    EXPECT_TRUE(Pump_Until([&] { return ticks > 0; }));
}

TEST(Timer, EnablingRestartsTheCountdown)
{
    tk::Timer t;
    Tick_Log log;
    t.Tick = [&] { log.Note(); };
    t.Set_Interval(300);
    t.Set_Enabled(true);
    Pump_For(150);
    t.Set_Enabled(false);
    const qint64 re_enabled = log.clock.elapsed();
    t.Set_Enabled(true);
    ASSERT_TRUE(Pump_Until([&] { return !log.at_ms.empty(); }));
    EXPECT_GE(log.at_ms[0] - re_enabled, 299);
}

TEST(Timer, IntervalSetInsideATickCountsFromThatTick)
{
    tk::Timer t;
    Tick_Log log;
    t.Tick = [&] {
        log.Note();
        if (log.at_ms.size() == 1) {
            QThread::msleep(300);   // a tick slower than the new interval
            t.Set_Interval(200);
        }
    };
    t.Set_Interval(20);
    t.Set_Enabled(true);
    ASSERT_TRUE(Pump_Until([&] { return log.at_ms.size() >= 2; }));
    const qint64 gap = log.at_ms[1] - log.at_ms[0];
    // Due 200 ms after the tick began, so right after the slow tick ends;
    // counted from its end the next tick would come 500 ms after the first.
    EXPECT_GE(gap, 300);
    EXPECT_LT(gap, 480);
}

TEST(Timer, HeldTimerWaitsForTheBoxAndTicksOnceAfterIt)
{
    tk::Timer held, free_running;
    int held_ticks = 0, free_ticks = 0, held_during_box = 0;
    bool box_open = false;
    held.Set_Hold_During_Modal(true);
    held.Tick = [&] { ++held_ticks; if (box_open) ++held_during_box; };
    free_running.Tick = [&] { ++free_ticks; };
    held.Set_Interval(10);
    free_running.Set_Interval(10);
    tk::Set_MsgBox_Hook([&](const tk::Msg_Request&) {
        box_open = true;
        const int free_before = free_ticks;
        const int held_before = held_ticks;
        Pump_For(200);   // the operator reads the box
        EXPECT_GT(free_ticks, free_before);
        EXPECT_EQ(held_ticks, held_before);
        box_open = false;
        return tk::Msg_Answer::OK;
    });
    held.Set_Enabled(true);
    free_running.Set_Enabled(true);
    Pump_For(30);
    const int before_box = held_ticks;
    tk::MsgBox(QStringLiteral("x"), tk::Msg_Buttons::OK, tk::Msg_Icon::None);
    tk::Set_MsgBox_Hook({});
    EXPECT_EQ(held_during_box, 0);
    EXPECT_EQ(held_ticks, before_box);
    ASSERT_TRUE(Pump_Until([&] { return held_ticks > before_box; }));
}

TEST(Timer, WithoutDescriptorsItStillTicksOnTheEventLoopsTimer)
{
    {
        // UBSan checks an unseen type with a pipe; seen here, it needs none
        // while descriptors run out.
        tk::Timer seen;
        QTimer seen_qt;
        seen_qt.setSingleShot(true);
        seen_qt.setTimerType(Qt::PreciseTimer);
    }
    // No descriptor left for a timerfd: the lowest free number becomes the limit.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit none = saved;
    none.rlim_cur = rlim_t(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    auto t = std::make_unique<tk::Timer>();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    Tick_Log log;
    t->Tick = [&] { log.Note(); };
    t->Set_Interval(0);
    t->Set_Enabled(true);
    Pump_For(100);
    EXPECT_TRUE(log.at_ms.empty());
    const qint64 started = log.clock.elapsed();
    t->Set_Interval(50);
    ASSERT_TRUE(Pump_Until([&] { return log.at_ms.size() >= 3; }));
    EXPECT_GE(log.at_ms[0] - started, 49);
    EXPECT_GE(log.at_ms[2] - log.at_ms[1], 49);
    t->Set_Enabled(false);
    const std::size_t ticks = log.at_ms.size();
    Pump_For(150);
    EXPECT_EQ(log.at_ms.size(), ticks);
}

TEST(Hold, ABoxOpenedBeforeTheHeldActionComesDueHoldsItAgain)
{
    int runs = 0;
    QObject context;
    bool in_second_box = false;
    tk::Set_MsgBox_Hook([&](const tk::Msg_Request& r) {
        if (r.text == QLatin1String("first")) {
            tk::Hold_Until_Modal_Ends(&context, [&] { ++runs; EXPECT_FALSE(in_second_box); });
            Pump_For(50);
            EXPECT_EQ(runs, 0);
        } else {
            in_second_box = true;
            Pump_For(100);
            in_second_box = false;
        }
        return tk::Msg_Answer::OK;
    });
    tk::MsgBox(QStringLiteral("first"), tk::Msg_Buttons::OK, tk::Msg_Icon::None);
    // Released and queued, but not yet delivered when the next box opens.
    tk::MsgBox(QStringLiteral("second"), tk::Msg_Buttons::OK, tk::Msg_Icon::None);
    tk::Set_MsgBox_Hook({});
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(Pump_Until([&] { return runs == 1; }));
    Pump_For(30);
    EXPECT_EQ(runs, 1);
}

TEST(TextBox, SelTextInsertsAtCaretOrReplacesSelection)
{
    struct Row { bool multi; int sel_start; int sel_len; const char* insert; const char* result; int caret; };
    const Row rows[] = {
        { true, 2, 0, "XY", "abXYcdef", 4 },
        { true, 6, 0, "Z", "abcdefZ", 7 },
        { true, 0, 0, "", "abcdef", 0 },
        { true, 1, 3, "-", "a-ef", 2 },
        { false, 2, 0, "XY", "abXYcdef", 4 },
        { false, 1, 3, "-", "a-ef", 2 },
    };
    QWidget parent;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.multi ? "multi " : "single ") + r.result);
        tk::TextBox box;
        box.Create(&parent, "box", { 0, 0, 1500, 1500 }, r.multi);
        box.Set_Text(QStringLiteral("abcdef"));
        box.Set_SelStart(r.sel_start);
        if (r.sel_len > 0) {
            if (auto* e = qobject_cast<tk::Log_View*>(box.Widget())) {
                e->Set_Caret(r.sel_start);
                e->Set_Caret(r.sel_start + r.sel_len, /*keep_anchor=*/true);
            } else {
                static_cast<QLineEdit*>(box.Widget())->setSelection(r.sel_start, r.sel_len);
            }
        }
        box.Set_SelText(QString::fromUtf8(r.insert));
        EXPECT_EQ(box.Text(), QString::fromUtf8(r.result));
        EXPECT_EQ(box.SelStart(), r.caret);
        EXPECT_EQ(box.Length(), int(QString::fromUtf8(r.result).size()));
    }
}

TEST(TextBox, LengthCountsCharactersNotBytes)
{
    QWidget parent;
    tk::TextBox box;
    box.Create(&parent, "box", { 0, 0, 1500, 1500 }, true);
    box.Set_Text(QStringLiteral("流量高"));
    EXPECT_EQ(box.Length(), 3);
    box.Set_SelStart(99);
    EXPECT_EQ(box.SelStart(), 3);
}

using Controls_Test = Form_Fixture;

TEST_F(Controls_Test, CheckBoxClickSeesTheNewStateAndDisabledButtonsStayQuiet)
{
    int16_t seen = -1;
    form->Check4.Click = [&] { seen = form->Check4.Value(); };
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    EXPECT_EQ(seen, 1);
    QTest::mouseClick(form->Check4.Widget(), Qt::LeftButton);
    EXPECT_EQ(seen, 0);

    form->Command7.Set_Enabled(false);
    QTest::mouseClick(form->Command7.Widget(), Qt::LeftButton);
    EXPECT_EQ(form->fasong_num, 0);
    form->Command7.Set_Enabled(true);
    QTest::mouseClick(form->Command7.Widget(), Qt::LeftButton);
    EXPECT_EQ(form->fasong_num, 1);
}

TEST_F(Controls_Test, AClickNeverTogglesAMenuCheckMark)
{
    form->setother_item.Action()->trigger();
    EXPECT_TRUE(form->setother_item.Checked());
    EXPECT_TRUE(form->setother_item.Action()->isChecked());
    form->bt[2].Action()->trigger();   // port closed: answered with a box only
    EXPECT_FALSE(form->bt[2].Action()->isChecked());
    EXPECT_TRUE(form->bt[5].Action()->isChecked());
    ASSERT_EQ(boxes.size(), 1u);
}

TEST(MsgBox, RealBoxIsModalAndReturnsItsAnswer)
{
    tk::Set_MsgBox_Hook({});
    bool saw_box = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        saw_box = true;
        EXPECT_TRUE(tk::In_Modal());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        box->button(QMessageBox::Cancel)->click();
    });
    auto answer = tk::MsgBox(QStringLiteral("text"), tk::Msg_Buttons::OK_Cancel, tk::Msg_Icon::Information,
                             QStringLiteral("提示"));
    EXPECT_TRUE(saw_box);
    EXPECT_EQ(answer, tk::Msg_Answer::Cancel);
    EXPECT_FALSE(tk::In_Modal());
}

// A log's text and caret are current at once; what the screen shows
// follows within a frame, never inside a handler's yield, and operator input
// meets the screen as it is.
// A shown multi-line box and the view behind it.
class Log_Box_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.show();
        box.Create(&parent, "log", { 0, 0, 3000, 3000 }, true);
        view = qobject_cast<tk::Log_View*>(box.Widget());
        ASSERT_NE(view, nullptr);
        // Shown and sized, with nothing of that left in the queue (the
        // refresh the size asked for comes up to a busy frame later), and
        // quiet for longer than the screen waits while text keeps coming.
        Pump_For(2 * tk::log_view::Busy_Frame_Ms + 50);
    }
    QWidget parent;
    tk::TextBox box;
    tk::Log_View* view = nullptr;
};

TEST_F(Log_Box_Test, LogScreenFollowsOutsideTheYieldAndBeforeInput)
{

    int refreshes_in_yield = -1;
    bool handled = false;
    QMetaObject::invokeMethod(view, [&] {
        const int before = view->Refresh_Count();
        box.Set_SelText(QStringLiteral("03 03 "));
        EXPECT_EQ(view->Text(), QStringLiteral("03 03 "));
        EXPECT_EQ(view->Caret(), 6);
        tk::DoEvents();
        refreshes_in_yield = view->Refresh_Count() - before;
        box.Set_SelText(QStringLiteral("04 "));
        handled = true;
    }, Qt::QueuedConnection);
    const int before = view->Refresh_Count();
    ASSERT_TRUE(Pump_Until([&] { return handled; }));
    EXPECT_EQ(refreshes_in_yield, 0);
    // After a quiet frame, what the handler queued on its way out is all it takes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->Refresh_Count(), before + 1);
}

// Within a frame of the last refresh the screen waits for the frame, unless
// the operator acts first.
TEST_F(Log_Box_Test, LogScreenWaitsAFrameButNeverForTheOperator)
{
    QElapsedTimer since;
    view->Refresh_Now();
    since.start();
    const int before = view->Refresh_Count();

    box.Set_SelText(QStringLiteral("05 "));
    QCoreApplication::sendPostedEvents();
    // A machine that stalled for a frame here has rightly refreshed already.
    if (since.elapsed() >= 16)
        GTEST_SKIP() << "a frame passed before the check";
    EXPECT_EQ(view->Refresh_Count(), before);
    ASSERT_TRUE(Pump_Until([&] { return view->Refresh_Count() == before + 1; }, 2000));

    box.Set_SelText(QStringLiteral("06 "));
    QTest::keyClick(view, Qt::Key_Q);
    EXPECT_EQ(view->Refresh_Count(), before + 2);
    EXPECT_EQ(box.Text(), QStringLiteral("05 06 q"));
    EXPECT_EQ(box.SelStart(), box.Length());
}

// An action asked for from a handler runs after the handler, not inside its
// yield, nested yields included.
TEST(DoEvents, AfterYieldActionsRunOnlyOnceTheHandlerGoesOn)
{
    QObject context;
    int phase = 0;
    std::vector<int> ran_in;
    auto ask = [&] { tk::Post_Outside_Yield(&context, [&] { ran_in.push_back(phase); }); };

    QMetaObject::invokeMethod(&context, [&] {
        ask();
        tk::DoEvents();   // a nested yield does not release it either
        ask();
    }, Qt::QueuedConnection);
    phase = 1;
    tk::DoEvents();
    EXPECT_TRUE(ran_in.empty());
    phase = 2;
    ASSERT_TRUE(Pump_Until([&] { return ran_in.size() == 2; }));
    EXPECT_EQ(ran_in, (std::vector<int> { 2, 2 }));

    ask();
    phase = 3;
    ASSERT_TRUE(Pump_Until([&] { return ran_in.size() == 3; }));
    EXPECT_EQ(ran_in.back(), 3);

    // Its context gone before the yield returns, the action is dropped.
    auto* gone = new QObject;
    QMetaObject::invokeMethod(&context, [&] {
        tk::Post_Outside_Yield(gone, [&] { ran_in.push_back(-1); });
        delete gone;
    }, Qt::QueuedConnection);
    tk::DoEvents();
    Pump_For(50);
    EXPECT_EQ(ran_in.size(), 3u);
}

// Work left for the loop's pause runs once the handler and its yields are
// over, also when the loop sleeps right after (nothing posted wakes it), and
// not at all once its context is gone.
TEST(DoEvents, IdleActionsRunWhenTheLoopPausesNeverInsideAYield)
{
    QObject context;
    int phase = 0;
    std::vector<int> ran_in;
    QMetaObject::invokeMethod(&context, [&] {
        tk::Run_When_Idle(&context, [&] { ran_in.push_back(phase); });
        tk::DoEvents();
        EXPECT_TRUE(ran_in.empty());
        phase = 1;
    }, Qt::QueuedConnection);
    // A real loop that has nothing else to do: it must run the action
    // before it sleeps, not when the quit timer wakes it.
    QEventLoop loop;
    bool woken_by_limit = false;
    bool ran_first = false;
    tk::Run_When_Idle(&context, [&] { ran_first = true; });
    QTimer::singleShot(Limit_Ms, &loop, [&] {
        woken_by_limit = true;
        loop.quit();
    });
    QTimer::singleShot(0, &loop, [&] {
        tk::Run_When_Idle(&context, [&] {
            ran_in.push_back(10 + phase);
            loop.quit();
        });
    });
    loop.exec();
    EXPECT_EQ(ran_in, (std::vector<int> { 1, 11 }));
    EXPECT_TRUE(ran_first);
    EXPECT_FALSE(woken_by_limit) << "the action waited for something else to wake the loop";

    auto* gone = new QObject;
    tk::Run_When_Idle(gone, [&] { ran_in.push_back(-1); });
    delete gone;
    Pump_For(50);
    EXPECT_EQ(ran_in.size(), 2u);
}

// A box's change goes to the screen ahead of the logs' refresh queued before
// it, but still never inside the handler's yield.
TEST(DoEvents, AnActionPostedFirstRunsAheadOfEarlierOnesOutsideTheYield)
{
    QObject context;
    int phase = 0;
    std::vector<std::pair<char, int>> ran;
    QMetaObject::invokeMethod(&context, [&] {
        tk::Post_Outside_Yield(&context, [&] { ran.emplace_back('q', phase); });
        tk::DoEvents();
        tk::Post_Outside_Yield_First(&context, [&] { ran.emplace_back('f', phase); });
        tk::DoEvents();
        EXPECT_TRUE(ran.empty());
    }, Qt::QueuedConnection);
    phase = 1;
    ASSERT_TRUE(Pump_Until([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::pair<char, int>> { { 'f', 1 }, { 'q', 1 } }));

    // Its context gone first, it is dropped.
    auto* gone = new QObject;
    tk::Post_Outside_Yield_First(gone, [&] { ran.emplace_back('x', 0); });
    delete gone;
    Pump_For(50);
    EXPECT_EQ(ran.size(), 2u);
}

// Captions keep their text laid out; what they draw must be what a label
// with the same text, font and size draws.
TEST(Label, CaptionsDrawTheSamePixelsAsALabel)
{
    struct Case {
        const char* text;
        tk::Twips_Rect rect;
        std::optional<tk::Font> font;
        bool info_colour;
    };
    const QStringList kai { QStringLiteral("楷体_GB2312") };
    const Case cases[] = {
        { "起始寄存器高字节", { 0, 0, 1575, 255 }, {}, false },
        { "数量high", { 0, 0, 495, 375 }, {}, false },
        { "crcl", { 0, 0, 375, 375 }, {}, false },
        { "接收数据", { 0, 0, 975, 375 }, tk::Font { kai, 10.5, false, true }, true },
        { "a line\nand another that wraps at the edge", { 0, 0, 1200, 900 }, tk::Font { {}, 9, true }, false },
        { "", { 0, 0, 600, 255 }, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget parent;
        parent.resize(200, 100);
        tk::Label caption;
        caption.Create(&parent, "caption", QString::fromUtf8(c.text), c.rect);
        if (c.font)
            caption.Set_Font(*c.font);
        if (c.info_colour)
            caption.Set_ForeColor(tk::System_Color::Info_Background);
        QLabel* made = caption.Widget();
        auto* plain = new QLabel(made->text(), &parent);
        plain->setAlignment(made->alignment());
        plain->setWordWrap(made->wordWrap());
        plain->setFont(made->font());
        plain->setPalette(made->palette());
        plain->setGeometry(made->geometry());
        for (bool enabled : { true, false }) {
            made->setEnabled(enabled);
            plain->setEnabled(enabled);
            EXPECT_EQ(made->grab().toImage(), plain->grab().toImage()) << "enabled " << enabled;
        }
    }
}

// Line boxes draw with a style of their own; what they draw must be what a
// line edit with the same text, font and size draws.
TEST(TextBox, LineBoxesDrawTheSamePixelsAsALineEdit)
{
    struct Case {
        const char* text;
        tk::Twips_Rect rect;
        bool centred;
    };
    const Case cases[] = {
        { "12.5", { 0, 0, 1215, 360 }, false },
        { "-0.000123456", { 0, 0, 1215, 360 }, true },
        { "340282346638528859811704183484516925440", { 0, 0, 1215, 360 }, false },
        { "", { 0, 0, 600, 270 }, true },
        { "03", { 0, 0, 375, 300 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget parent;
        parent.resize(200, 100);
        tk::TextBox box;
        box.Create(&parent, "box", c.rect, false);
        if (c.centred)
            box.Set_Centred();
        box.Set_Text(QString::fromUtf8(c.text));
        auto* made = static_cast<QLineEdit*>(box.Widget());
        auto* plain = new QLineEdit(made->text(), &parent);
        plain->setAlignment(made->alignment());
        plain->setFont(made->font());
        plain->setGeometry(made->geometry());
        plain->setCursorPosition(made->cursorPosition());
        for (bool enabled : { true, false }) {
            made->setEnabled(enabled);
            plain->setEnabled(enabled);
            EXPECT_EQ(made->grab().toImage(), plain->grab().toImage()) << "enabled " << enabled;
        }
    }
}

// The logs' scroll bar is drawn by the toolkit; it still follows the caret,
// and a click lands on the part drawn under it.
TEST(TextBox, LogScrollBarFollowsTheTextAndTakesClicksWhereItsPartsAre)
{
    QWidget parent;
    parent.resize(400, 400);
    tk::TextBox box;
    box.Create(&parent, "log", { 0, 0, 2535, 2000 }, true);
    parent.show();
    auto* edit = qobject_cast<tk::Log_View*>(box.Widget());
    QString text;
    for (int i = 0; i < 600; ++i)
        text += QStringLiteral("%1 ").arg(i % 256, 0, 16).toUpper();
    box.Set_Text(text);
    box.Set_SelStart(box.Length());
    QScrollBar* bar = edit->verticalScrollBar();
    // The bar follows at the next frame, later on a loaded machine.
    ASSERT_TRUE(Pump_Until([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, Limit_Ms));
    EXPECT_GT(bar->value(), 0);   // down where the caret is
    EXPECT_TRUE(bar->testAttribute(Qt::WA_OpaquePaintEvent));

    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    opt.subControls = QStyle::SC_All;
    const QRect up = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSubLine, bar);
    ASSERT_TRUE(up.isValid());
    const int before = bar->value();
    QTest::mouseClick(bar, Qt::LeftButton, {}, up.center());
    EXPECT_EQ(bar->value(), before - bar->singleStep());
    // What the box holds is untouched by scrolling.
    EXPECT_EQ(box.Text(), text);
}

namespace {

// A window with a three-line status line below a client of `client_size`.
struct Status_Window {
    QMainWindow window;
    tk::StatusLine line;
    QLabel* label = nullptr;

    explicit Status_Window(QSize client_size)
    {
        auto* client = new QWidget(&window);
        client->setFixedSize(client_size);
        window.setCentralWidget(client);
        line.Create(&window, "status", 3);
        window.setFixedSize(window.sizeHint());
        window.show();
        label = line.Widget();
    }
};

} // namespace

// The status line keeps its place and size whatever text it is given, and
// shows each text at once, short or long, one line or several.
TEST(StatusLine, KeepsItsPlaceAndSizeForEveryText)
{
    Status_Window shown({ 400, 200 });
    QMainWindow& window = shown.window;
    tk::StatusLine& line = shown.line;
    QLabel* label = shown.label;
    QApplication::processEvents();
    const QRect place(label->mapTo(&window, QPoint(0, 0)), label->size());
    const QSize window_size = window.size();

    const QString texts[] = {
        QStringLiteral("a"),
        QStringLiteral("上次：无\n正常响应时间：无\n请求 0  正常 0"),
        QString(2000, QLatin1Char('W')),
        QStringLiteral("one\ntwo\nthree\nfour\nfive"),
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        line.Set_Text(text);
        QApplication::processEvents();
        EXPECT_EQ(line.Text(), text);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()), place);
        EXPECT_EQ(window.size(), window_size);

        // Drawn as a selectable label given the text afresh draws it.
        QLabel fresh;
        fresh.setTextFormat(Qt::PlainText);
        fresh.setTextInteractionFlags(Qt::TextSelectableByMouse);
        fresh.setAlignment(label->alignment());
        fresh.setFont(label->font());
        fresh.setPalette(label->palette());
        fresh.setAutoFillBackground(true);
        fresh.resize(label->size());
        fresh.setText(text);
        EXPECT_EQ(label->grab().toImage(), fresh.grab().toImage());
    }
}

// After each new text of the status line, in every state the label may be
// in, the screen shows what a full repaint shows, which is what a plain
// label draws.
TEST(StatusLine, NewTextShowsWhatAFullRepaintShows)
{
    Status_Window shown({ 420, 120 });
    QMainWindow& window = shown.window;
    tk::StatusLine& line = shown.line;
    QLabel* label = shown.label;
    ASSERT_TRUE(Pump_Until([&] { return window.isVisible() && !On_Screen(&window).isNull(); }, Limit_Ms));
    const auto text = [](int requests, const char* last, const char* times) {
        return QStringLiteral("上次：%1\n正常响应时间：%2\n请求 %3  正常 %3  CRC错误 0  超时/不完整 0")
            .arg(QString::fromUtf8(last), QString::fromUtf8(times)).arg(requests);
    };
    line.Set_Text(text(1, "正常，9 字节，1.2 ms", "最小 1.2 ms，平均 1.2 ms，最大 1.2 ms"));
    Pump_For(50);
    Paint_Watch watch;
    label->installEventFilter(&watch);

    // `part`: only what changed is painted again, and that path is what
    // the step checks.
    struct Step {
        const char* name;
        std::function<void()> change;
        QString text;
        bool part = false;
    };
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 1.1);
    QFont italic = label->font();
    italic.setItalic(true);
    const auto font = [&](const char* family, int pixels) {
        QFont f(QString::fromUtf8(family));
        f.setPixelSize(pixels);
        return f;
    };
    const QFont noto = font("Noto Sans CJK SC", 13), wenquanyi = font("WenQuanYi Micro Hei", 15);
    const char* const times = "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms";
    const Step steps[] = {
        { "one paragraph", [] {}, text(2, "正常，9 字节，1.2 ms", "最小 1.2 ms，平均 1.2 ms，最大 1.2 ms"), true },
        { "two paragraphs, one shorter", [] {}, text(3, "正常，9 字节，1.2 ms", "无"), true },
        { "a paragraph longer", [] {}, text(3, "正常，9 字节，1.2 ms", "最小 0.8 ms，平均 1.0 ms，最大 1.2 ms"), true },
        { "a paragraph shorter", [] {}, text(3, "正常，9 字节，1.2 ms", "无"), true },
        { "all paragraphs", [] {}, text(40, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms"), true },
        { "one paragraph fewer", [] {}, QStringLiteral("上次：无\n请求 0  正常 0") },
        { "three again", [] {}, text(41, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "digits in place", [] {}, text(42, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "a number a digit longer", [] {}, text(100, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "a number a digit shorter", [] {}, text(99, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "text shifted right", [] {}, text(99, "CRC错误，17 字节，13.5 ms", "最小 11.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "text shifted left", [] {}, text(99, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "ink beyond the advance", [] {}, text(99, "jjj fff ƒ", "fff 1 ʃ 1 ʄ"), true },
        { "that ink gone", [] {}, text(99, "iii iii i", "iii 1 i 1 i"), true },
        { "italic", [&] { label->setFont(italic); }, text(99, "jjj fff ƒ", "fff 1 ʃ 1 ʄ") },
        { "italic ink beyond the advance", [] {}, text(99, "iii fff ƒ", "fff 7 ʃ 7 f"), true },
        { "italic digits", [] {}, text(98, "CRC错误，7 字节，13.5 ms", times), true },
        { "italic digits again", [] {}, text(97, "CRC错误，7 字节，23.5 ms", times), true },
        { "the operators' font", [&] { label->setFont(noto); }, text(96, "CRC错误，7 字节，13.5 ms", times) },
        { "its digits", [] {}, text(95, "正常，9 字节，1.4 ms", "最小 1.1 ms，平均 4.9 ms，最大 13.5 ms"), true },
        { "its digits shifted", [] {}, text(1095, "正常，19 字节，11.4 ms", "最小 1.1 ms，平均 4.9 ms，最大 13.5 ms"),
          true },
        { "the other operators' font", [&] { label->setFont(wenquanyi); }, text(96, "CRC错误，7 字节，13.5 ms", times) },
        { "its digits", [] {}, text(95, "正常，9 字节，1.4 ms", "最小 1.1 ms，平均 4.9 ms，最大 13.5 ms"), true },
        { "its digits shifted", [] {}, text(1095, "正常，19 字节，11.4 ms", "最小 1.1 ms，平均 4.9 ms，最大 13.5 ms"),
          true },
        { "narrower", [&] { window.setFixedSize(window.width() - 150, window.height()); },
          text(42, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "cut at the edge", [] {}, text(43, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.6 ms"), true },
        { "another font", [&] { label->setFont(big); },
          text(44, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "same font again", [] {}, text(45, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms"), true },
        { "another colour",
          [&] {
              QPalette colours = label->palette();
              colours.setColor(QPalette::WindowText, Qt::darkRed);
              label->setPalette(colours);
          },
          text(46, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "in that colour", [] {}, text(47, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms"), true },
        { "hidden and shown again",
          [&] {
              label->hide();
              line.Set_Text(text(48, "CRC错误，8 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms"));
              label->show();
          },
          text(49, "CRC错误，8 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "disabled", [&] { label->setEnabled(false); },
          text(46, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "enabled", [&] { label->setEnabled(true); },
          text(47, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "selected", [&] { label->setSelection(0, 4); },
          text(48, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "after the selection", [] {}, text(49, "CRC错误，7 字节，13.5 ms", "最小 1.1 ms，平均 5.0 ms，最大 13.5 ms") },
        { "mark glyphs", [] {}, text(50, "CRC错误，7 字节，13.5 ms", "a\u0301\u0301\u0301\u0301 g\u0327\u0327\u0327") },
        // Stacked above and below the line, into the lines beside.
        { "a mark fewer", [] {}, text(50, "CRC错误，7 字节，13.5 ms", "a\u0301\u0301\u0301 g\u0327\u0327"), true },
        { "marks moved", [] {}, text(50, "CRC错误，7 字节，13.5 ms", "xa\u0301\u0301\u0301 g\u0327\u0327"), true },
        { "marks gone", [] {}, text(50, "CRC错误，7 字节，13.5 ms", "xa g"), true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        Pump_For(50);
        watch.Reset();
        line.Set_Text(s.text);
        ASSERT_TRUE(Pump_Until([&] { return watch.paints > 0; }, Limit_Ms));
        Pump_For(20);
        EXPECT_EQ(label->text(), s.text);
        EXPECT_EQ(label->accessibleDescription(), s.text);
        if (s.part) {
            EXPECT_FALSE(watch.Covers(label->rect())) << "painted all of it again";
        }
        // The whole label painted again through the backing store.
        const QImage shown = On_Screen(&window);
        watch.Reset();
        label->update();
        ASSERT_TRUE(Pump_Until([&] { return watch.paints > 0; }, Limit_Ms));
        EXPECT_TRUE(watch.Covers(label->rect()));
        EXPECT_EQ(shown, On_Screen(&window));

        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
        plain.setAlignment(label->alignment());
        plain.setFont(label->font());
        plain.setPalette(label->palette());
        plain.setEnabled(label->isEnabled());
        plain.setAutoFillBackground(true);
        plain.resize(label->size());
        plain.setText(s.text);
        if (label->hasSelectedText())
            plain.setSelection(label->selectionStart(), int(label->selectedText().size()));
        EXPECT_EQ(label->grab().toImage(), plain.grab().toImage());
    }
}

// A reading's new text goes to the screen by itself, the box's frame and
// what lies behind it left as they are; the pixels are those a full repaint
// of the window gives.
TEST_F(Controls_Test, NewReadingsShowWhatAFullRepaintShows)
{
    QWidget* window = form->Text13.Widget()->window();
    ASSERT_TRUE(Pump_Until([&] { return window->isVisible() && !On_Screen(window).isNull(); }, Limit_Ms));
    Pump_For(50);
    struct Step { const char* text13; const char* text14; const char* text15; };
    const Step steps[] = {
        { "12.5", nullptr, nullptr },
        { "-0.000123456", "3.25", "7" },
        { "1", "", "1e+38" },
        { "", "340282346638528859811704183484516925440", nullptr },   // wider than its box
        { "88.125", "2", "-2" },
    };
    QLineEdit* text13 = static_cast<QLineEdit*>(form->Text13.Widget());
    Paint_Watch watch;
    text13->installEventFilter(&watch);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text13);
        const QImage before = On_Screen(window);
        watch.Reset();
        bool done = false;
        // As the receive handler sets them, one paint after it for all.
        QMetaObject::invokeMethod(window, [&] {
            form->Text13.Set_Text(QString::fromUtf8(s.text13));
            if (s.text14)
                form->Text14.Set_Text(QString::fromUtf8(s.text14));
            if (s.text15)
                form->Text15.Set_Text(QString::fromUtf8(s.text15));
            done = true;
        }, Qt::QueuedConnection);
        ASSERT_TRUE(Pump_Until([&] { return done && watch.paints > 0; }, Limit_Ms));
        Pump_For(20);
        const QImage shown = On_Screen(window);
        EXPECT_NE(shown, before);
        EXPECT_EQ(form->Text13.SelStart(), 0);
        // Only inside the frame.
        EXPECT_FALSE(watch.painted.contains(QPoint(0, 0)));
        EXPECT_FALSE(watch.painted.contains(QPoint(text13->width() - 1, text13->height() / 2)));
        // At once, so that no timer changes a box between the pictures;
        // it must reach the box, or the pictures compare nothing.
        watch.Reset();
        window->repaint();
        EXPECT_TRUE(watch.Covers(text13->rect()));
        EXPECT_EQ(shown, On_Screen(window));
    }
    // A box enabled and given a text at once is drawn whole.
    form->Text13.Set_Enabled(false);
    Pump_For(20);
    watch.Reset();
    form->Text13.Set_Enabled(true);
    form->Text13.Set_Text(QStringLiteral("4.5"));
    ASSERT_TRUE(Pump_Until([&] { return watch.paints > 0; }, Limit_Ms));
    Pump_For(20);
    EXPECT_TRUE(watch.painted.contains(QPoint(0, 0)));
    const QImage shown = On_Screen(window);
    watch.Reset();
    window->repaint();
    EXPECT_TRUE(watch.Covers(text13->rect()));
    EXPECT_EQ(shown, On_Screen(window));
}

namespace {

// A patch of colour that Qt does not take for opaque: what lies behind it is
// painted first, as behind the parts of a line box's frame.
struct Backdrop : QWidget {
    using QWidget::QWidget;
    QColor colour;
    void Set(QColor c)
    {
        colour = c;
        update();
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

} // namespace

// A reading in every state the box may be in reaches the screen as a full
// repaint of the window would draw it. Once the box's panel is known to
// cover its contents, what lies behind is not painted again for a reading;
// what else is due in the same handler is drawn as well.
TEST_F(Controls_Test, NewReadingsInEveryStateOfTheBoxShowWhatAFullRepaintShows)
{
    QWidget* window = form->Text13.Widget()->window();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(Pump_Until([&] { return !On_Screen(window).isNull(); }, Limit_Ms));
    auto* text13 = static_cast<QLineEdit*>(form->Text13.Widget());
    QWidget* client = text13->parentWidget();
    // A caret that blinks would change the box between the two pictures.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // Something of the window's own under the box's corners.
    auto* under = new Backdrop(client);
    under->setGeometry(text13->geometry().adjusted(-3, -3, 3, 3));
    under->stackUnder(text13);
    under->Set(QColor(40, 90, 160));
    under->show();
    const auto with_colour = [&](QPalette::ColorRole role, QColor colour) {
        QPalette p = text13->palette();
        p.setColor(role, colour);
        return p;
    };
    const QPalette plain = text13->palette();
    const QPalette see_through = with_colour(QPalette::Base, QColor(255, 255, 255, 120));
    QPalette lemon = with_colour(QPalette::Base, QColor(255, 250, 205));
    lemon.setColor(QPalette::Text, QColor(128, 0, 0));

    struct Step {
        const char* name;
        std::function<void()> before;   // a change of its own, shown first
        std::function<void()> with;     // in the same handler as the readings
        const char* text;
        bool alone;                     // the second reading paints nothing behind the box
    };
    const auto none = [] {};
    const Step steps[] = {
        { "a reading", none, none, "12.5", true },
        { "left", [&] { text13->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); }, none, "-3.25", true },
        { "right", [&] { text13->setAlignment(Qt::AlignRight | Qt::AlignVCenter); }, none, "7.125", true },
        { "right, wider than the box", none, none, "340282346638528859811704183484516925440", true },
        { "centred", [&] { text13->setAlignment(Qt::AlignHCenter); }, none, "0.5", true },
        { "centred, wider than the box", none, none, "-340282346638528859811704183484516925440", true },
        { "another palette", [&] { text13->setPalette(lemon); }, none, "88.125", true },
        { "Noto Sans CJK SC",
          [&] {
              text13->setPalette(plain);
              form->Text13.Set_Font({ { QStringLiteral("Noto Sans CJK SC") }, 10.5 });
          },
          none, "读数 12.5", true },
        { "WenQuanYi Micro Hei", [&] { form->Text13.Set_Font({ { QStringLiteral("WenQuanYi Micro Hei") }, 12, true }); },
          none, "无效 1e+38", true },
        { "right to left", [&] { text13->setLayoutDirection(Qt::RightToLeft); }, none, "קריאה 12.5", true },
        { "right to left, Arabic", none, none, "القراءة ١٢٫٥", true },
        { "focused",
          [&] {
              text13->setLayoutDirection(Qt::LeftToRight);
              text13->setFocus();
          },
          none, "4.5", true },
        { "selected before", [&] { text13->selectAll(); }, none, "4.75", true },
        { "unfocused", [&] { form->Text1.Widget()->setFocus(); }, none, "5", true },
        { "disabled", [&] { form->Text13.Set_Enabled(false); }, none, "6", true },
        { "enabled with the readings", none, [&] { form->Text13.Set_Enabled(true); }, "6.5", false },
        { "a see-through base", [&] { text13->setPalette(see_through); }, none, "7", false },
        { "an opaque base again", [&] { text13->setPalette(plain); }, none, "7.5", true },
        { "the box repainted whole in the handler", none, [&] { text13->update(); }, "8", false },
        { "what is under the box changes in the handler", none, [&] { under->Set(QColor(200, 60, 30)); }, "9",
          false },
        { "and again", none, [&] { under->Set(QColor(20, 160, 60)); }, "9.5", false },
    };
    Paint_Watch watch, behind;
    text13->installEventFilter(&watch);
    client->installEventFilter(&behind);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.before();
        Pump_For(50);
        if (std::string(s.name) == "focused") {
            ASSERT_TRUE(text13->hasFocus());
        }
        // The first reading after a change finds the box's panel unknown.
        for (const QString& text : { QString::fromUtf8(s.text), QString::fromUtf8(s.text) + QLatin1Char('1') }) {
            SCOPED_TRACE(text.toStdString());
            watch.Reset();
            behind.Reset();
            bool done = false;
            QMetaObject::invokeMethod(window, [&] {
                s.with();
                form->Text13.Set_Text(text);
                done = true;
            }, Qt::QueuedConnection);
            ASSERT_TRUE(Pump_Until([&] { return done && watch.paints > 0; }, Limit_Ms));
            Pump_For(20);
            EXPECT_EQ(form->Text13.Text(), text);
            const bool second = text.size() > qsizetype(std::strlen(s.text));
            // Whatever else of the window was due is painted too.
            if (s.alone && second) {
                EXPECT_FALSE(behind.painted.intersects(text13->geometry()));
            }
            const QImage shown = On_Screen(window);
            watch.Reset();
            window->repaint();
            EXPECT_TRUE(watch.Covers(text13->rect()));
            EXPECT_EQ(shown, On_Screen(window));
        }
    }
    QApplication::setCursorFlashTime(flash);
}
