// The log view and a real input-method context (a plugin of the tests'
// own, loaded by name as ibus or fcitx would be): whenever the caret, the
// selection, the text around the caret, the composition or the scroll
// changes, the context is told, and what it then asks is where the caret
// now is. This is what makes a pinyin candidate window follow the caret.
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tk = platform::toolkit;

namespace {

// Before the application object exists: the context is chosen then.
const bool Probe_Chosen = [] {
    qputenv("QT_IM_MODULE", "kelmora-probe");
    qputenv("QT_PLUGIN_PATH", IM_PROBE_DIR);
    return true;
}();

QString U(const char* s) { return QString::fromUtf8(s); }

QVariantList Updates() { return qApp->property("kelmora_im_updates").toList(); }
void Forget_Updates() { qApp->setProperty("kelmora_im_updates", QVariantList()); }

struct Shown_Log {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    tk::Log_View* view = nullptr;
    QLineEdit* other = nullptr;

    Shown_Log()
    {
        window->resize(300, 260);
        view = new tk::Log_View(window.get());
        view->setObjectName(QStringLiteral("log"));
        view->setGeometry(10, 10, 169, 200);
        other = new QLineEdit(window.get());
        other->setObjectName(QStringLiteral("other"));
        other->setGeometry(190, 10, 100, 30);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setFocus();
        EXPECT_TRUE(Pump_Until([&] { return QApplication::focusWidget() == view; }, Limit_Ms));
    }

    // The caret as the view draws it, in the view's coordinates, as an
    // input method is told it.
    QRectF Caret() const { return QRectF(view->Caret_Rect().translated(view->viewport()->pos())); }

    // Waits for an update after which the context, asking, is told the
    // caret where the view draws it now.
    ::testing::AssertionResult Told(QRectF want = {})
    {
        const bool ok = Pump_Until(
            [&] {
                view->Refresh_Now();
                const QVariantList all = Updates();
                if (all.isEmpty())
                    return false;
                const QVariantMap last = all.back().toMap();
                return last.value(QStringLiteral("focus")).toString() == QLatin1String("log")
                    && last.value(QStringLiteral("rect")).toRectF() == (want.isNull() ? Caret() : want);
            },
            Limit_Ms);
        if (ok)
            return ::testing::AssertionSuccess();
        const QVariantList all = Updates();
        QRectF last;
        if (!all.isEmpty())
            last = all.back().toMap().value(QStringLiteral("rect")).toRectF();
        return ::testing::AssertionFailure()
            << all.size() << " updates; the last told (" << last.x() << ", " << last.y() << ") where the caret is at ("
            << Caret().x() << ", " << Caret().y() << ")";
    }
    QVariantMap Last() const { return Updates().back().toMap(); }
};

QString Many_Lines()
{
    QString t;
    for (int i = 0; i < 60; ++i)
        t += QStringLiteral("%1 03 0A FF\n").arg(i);
    return t;
}

} // namespace

// Qt's own line edit tells the context; so the context is the probe.
TEST(Log_Input_Method, TheContextIsTheProbe)
{
    ASSERT_TRUE(Probe_Chosen);
    Shown_Log s;
    s.other->setFocus();
    Forget_Updates();
    QTest::keyClick(s.other, Qt::Key_A);
    ASSERT_TRUE(Pump_Until(
        [] {
            for (const QVariant& u : Updates())
                if (u.toMap().value(QStringLiteral("focus")).toString() == QLatin1String("other"))
                    return true;
            return false;
        },
        Limit_Ms))
        << "the probe context was not loaded from " IM_PROBE_DIR;
}

// Keys, the program's caret and a selection move the rectangle; the text
// around the caret and the anchor are told with it.
TEST(Log_Input_Method, TheRectangleFollowsTheCaretAndTheSelection)
{
    Shown_Log s;
    s.view->Set_Text(U("03 0A FF 01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B\n12 -678"));
    ASSERT_TRUE(s.Told());
    const QRectF at_start = s.Caret();

    Forget_Updates();
    QTest::keyClick(s.view, Qt::Key_End);
    ASSERT_TRUE(s.Told());
    EXPECT_GT(s.Caret().x(), at_start.x());

    Forget_Updates();
    QTest::keyClick(s.view, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(s.Told());
    EXPECT_GT(s.Caret().y(), at_start.y());
    EXPECT_EQ(s.Last().value(QStringLiteral("surrounding")).toString(), U("12 -678"));
    EXPECT_EQ(s.Last().value(QStringLiteral("cursor")).toInt(), 7);

    Forget_Updates();
    QTest::keyClick(s.view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(s.view, Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_TRUE(s.Told());
    EXPECT_EQ(s.Last().value(QStringLiteral("cursor")).toInt(), 5);
    EXPECT_EQ(s.Last().value(QStringLiteral("anchor")).toInt(), 7);

    // The program moves it (a click's position set from elsewhere).
    Forget_Updates();
    s.view->Set_Caret(3);
    ASSERT_TRUE(s.Told());
    EXPECT_EQ(s.Last().value(QStringLiteral("cursor")).toInt(), 3);
}

// Scrolling by the bar or the wheel moves the caret on screen without
// moving it in the text: the rectangle goes with it.
TEST(Log_Input_Method, TheRectangleFollowsAScroll)
{
    Shown_Log s;
    s.view->Set_Text(Many_Lines());
    s.view->Set_Caret(s.view->Line_Start(3));
    ASSERT_TRUE(s.Told());
    const QRectF before = s.Caret();

    Forget_Updates();
    s.view->verticalScrollBar()->setValue(5);
    ASSERT_TRUE(s.Told());
    EXPECT_LT(s.Caret().y(), before.y());

    Forget_Updates();
    const QPoint inside(20, 20);
    QWheelEvent wheel(QPointF(inside), QPointF(s.view->viewport()->mapToGlobal(inside)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view->viewport(), &wheel);
    ASSERT_TRUE(s.Told());
    EXPECT_GT(s.view->First_Visible_Line(), 5);
}

// A reply logged at the caret moves it to the end and the view after it:
// the rectangle is where the new end is drawn.
TEST(Log_Input_Method, TheRectangleFollowsANewReply)
{
    Shown_Log s;
    s.view->Set_Text(Many_Lines());
    s.view->Set_Caret(s.view->Length());
    ASSERT_TRUE(s.Told());
    const QRectF before = s.Caret();

    Forget_Updates();
    s.view->Insert(U("01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B "));
    ASSERT_TRUE(s.Told());
    EXPECT_NE(s.Caret(), before);
    EXPECT_EQ(s.view->Caret(), s.view->Length());
    const QRect shown = s.view->viewport()->rect();
    EXPECT_TRUE(shown.contains(s.view->Caret_Rect()));
}

// A new width wraps the lines elsewhere; a composition moves the caret
// within it.
TEST(Log_Input_Method, TheRectangleFollowsTheLayoutAndTheComposition)
{
    Shown_Log s;
    s.view->Set_Text(U("03 0A FF 01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B"));
    s.view->Set_Caret(s.view->Length());
    ASSERT_TRUE(s.Told());
    const QRectF wide = s.Caret();

    Forget_Updates();
    s.view->resize(110, s.view->height());
    ASSERT_TRUE(s.Told());
    EXPECT_NE(s.Caret(), wide);

    s.view->Set_Caret(0);
    ASSERT_TRUE(s.Told());
    const QRectF plain = s.Caret();
    Forget_Updates();
    QInputMethodEvent e(U("liu"), { { QInputMethodEvent::Cursor, 3, 1, QVariant() } });
    QApplication::sendEvent(s.view, &e);
    ASSERT_FALSE(Updates().isEmpty());   // told at once
    const QRectF composing = Updates().back().toMap().value(QStringLiteral("rect")).toRectF();
    EXPECT_GT(composing.x(), plain.x());
    EXPECT_EQ(composing.y(), plain.y());
}
