// A selection dragged within the box and let go elsewhere in it, through a
// real drag (Qt's own drag loop, which the offscreen platform lacks: the
// minimal platform runs it without a display), beside Qt's plain text box:
// the same text and caret after the move, and after one undo of it.
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"

#include <QApplication>
#include <QDrag>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tk = platform::toolkit;

namespace {

// Before the application object exists: the platform is chosen then. With
// fontconfig, so that text has its real glyphs.
const bool Minimal_Chosen = [] {
    qputenv("QT_QPA_PLATFORM", "minimal:fontconfig");
    return true;
}();

std::string S(const QString& s) { return s.toStdString(); }

struct Side {
    QAbstractScrollArea* box;
    std::function<void(int, int)> select;
    std::function<QString()> text;
    std::function<int()> caret;
    std::function<QRect(int)> rect;
    std::function<void()> undo;
};

// Presses on the selection, moves past the drag distance (the drag loop
// starts and runs until the button is let go) and lets go at `to`; the
// rest of the gesture runs inside that loop.
void Drag_Selection(QWidget* window, QWidget* port, QPoint from, QPoint to)
{
    QWindow* w = window->windowHandle();
    const QPoint a = port->mapTo(window, from), z = port->mapTo(window, to);
    bool released = false;
    // Once the drag is under way (its object exists), from inside its loop.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (released || !window->findChild<QDrag*>())
            return;
        released = true;
        QTest::mouseMove(w, (a + z) / 2);
        QTest::mouseMove(w, z);
        QTest::mouseRelease(w, Qt::LeftButton, {}, z);
    });
    watch.start(5);
    QTest::mousePress(w, Qt::LeftButton, {}, a);
    QTest::mouseMove(w, a + QPoint(QApplication::startDragDistance() + 2, 0));
    EXPECT_TRUE(Pump_Until([&] { return released; }, Limit_Ms));
}

} // namespace

TEST(Log_View_Drag, AMoveWithinTheBoxAndItsUndoAsInQtsBox)
{
    ASSERT_TRUE(Minimal_Chosen);
    QWidget window;
    window.resize(420, 160);
    auto* own = new tk::Log_View(&window);
    auto* ref = new QPlainTextEdit(&window);
    own->setGeometry(10, 10, 190, 140);
    ref->setGeometry(220, 10, 190, 140);
    ref->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ref->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    Side sides[] = {
        { own, [&](int a, int c) { own->Set_Caret(a); own->Set_Caret(c, true); }, [&] { return own->Text(); },
          [&] { return own->Caret(); },
          [&](int pos) {
              own->Refresh_Now();
              return own->Position_Rect(pos);
          },
          [&] { own->Undo(); } },
        { ref,
          [&](int a, int c) {
              QTextCursor cur = ref->textCursor();
              cur.setPosition(a);
              cur.setPosition(c, QTextCursor::KeepAnchor);
              ref->setTextCursor(cur);
          },
          [&] { return ref->toPlainText(); }, [&] { return ref->textCursor().position(); },
          [&](int pos) {
              QTextCursor cur(ref->document());
              cur.setPosition(pos);
              return ref->cursorRect(cur);
          },
          [&] { ref->undo(); } },
    };
    struct Row {
        const char* what;
        int from, to, drop;   // the selection, and where it is let go
    };
    const Row rows[] = {
        { "forwards, to the next line", 3, 5, 12 },
        { "backwards, to the start", 9, 11, 0 },
        { "to the end", 0, 3, 14 },
    };
    const QString text = QStringLiteral("03 0A FF 01\n12 -678");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QString after[2], undone[2];
        int caret[2], undone_caret[2];
        for (int i = 0; i < 2; ++i) {
            Side& s = sides[i];
            if (i == 0)
                own->Set_Text(text);
            else
                ref->setPlainText(text);
            s.box->setFocus();
            s.select(r.from, r.to);
            const QPoint on = s.rect(r.from + 1).center();
            const QPoint at = s.rect(r.drop).center();
            Drag_Selection(&window, s.box->viewport(), on, at);
            ASSERT_TRUE(Pump_Until([&] { return s.text() != text; }, Limit_Ms)) << (i == 0 ? "own" : "Qt's");
            after[i] = s.text();
            caret[i] = s.caret();
            s.undo();
            undone[i] = s.text();
            undone_caret[i] = s.caret();
        }
        EXPECT_EQ(S(after[0]), S(after[1]));
        EXPECT_EQ(caret[0], caret[1]);
        // The move is one step: one undo brings the text back whole.
        EXPECT_EQ(S(undone[0]), S(text));
        EXPECT_EQ(S(undone[0]), S(undone[1]));
        EXPECT_EQ(undone_caret[0], undone_caret[1]);
    }
}
