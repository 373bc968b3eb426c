#pragma once
// The real window on the private X server of the real-display tier
// (Desktop_Main.cpp), on two pseudo-terminals standing in for COM1 and
// COM2. Message boxes are real: Catch_Box finds one among the top-level
// windows, reads what the server holds for it and presses its OK button.

#include "operator/Form1.h"
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"
#include "tools/harness/X11_Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The characters of `text` that `font`, with the fallbacks the font system
// adds to it, cannot draw.
inline QString Missing_Glyphs(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    QString missing;
    for (char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F)
            continue;
        if (!metrics.inFontUcs4(c))
            missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

class Desktop_Fixture : public ::testing::Test {
protected:
    struct Box_Seen {
        QString text;
        QStringList buttons;
        x11::Text_Property net_wm_name, wm_name;
        QString missing_glyphs;   // in the text and title, with the box's font
        WId transient_for = 0;    // the window that owns it, as the server has it
    };

    void SetUp() override
    {
        com1 = std::make_unique<Pty>();
        com2 = std::make_unique<Pty>();
        qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
        qputenv("KELMORA_COM2", QByteArray::fromStdString(com2->Slave_Path()));
        form = std::make_unique<Form1>();
    }

    void TearDown() override
    {
        form.reset();
        qunsetenv("KELMORA_COM1");
        qunsetenv("KELMORA_COM2");
    }

    // Whether the window is mapped and shown by the server.
    static bool Wait_Exposed(QWidget* w)
    {
        return Pump_Until([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, Limit_Ms);
    }

    // Gives the window the input focus, as a window manager does when a
    // window appears; there is none on this server.
    static bool Activate(QWidget* w)
    {
        if (!Wait_Exposed(w))
            return false;
        w->activateWindow();
        return Pump_Until([w] { return w->isActiveWindow(); }, Limit_Ms);
    }

    // Runs `open`, which shows a modal box (and may return only once it is
    // closed, or before it appears), and reports the first box seen.
    std::optional<Box_Seen> Catch_Box(const std::function<void()>& open)
    {
        std::optional<Box_Seen> seen;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                if (clock.elapsed() > Limit_Ms) {
                    box->reject();
                    continue;
                }
                if (seen || !box->windowHandle() || !box->windowHandle()->isExposed())
                    continue;
                Box_Seen s;
                s.text = box->text();
                for (QAbstractButton* b : box->buttons())
                    s.buttons << b->text();
                s.net_wm_name = x11::Net_Wm_Name(box->winId());
                s.wm_name = x11::Wm_Name(box->winId());
                s.missing_glyphs = Missing_Glyphs(box->text() + box->windowTitle(), box->font());
                s.transient_for = x11::Wm_Transient_For(box->winId());
                seen = s;
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            }
        });
        poll.start();
        open();
        Pump_Until([&] { return seen.has_value(); }, Limit_Ms);
        return seen;
    }

    std::unique_ptr<Pty> com1, com2;
    std::unique_ptr<Form1> form;
};
