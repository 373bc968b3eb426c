#pragma once
// What a window shows and what its widgets were asked to paint: the tests
// that compare a partial repaint with a full one.

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>

// What the window shows now, from its backing store (or the X server's
// pixels on a display): no repaint of its own.
inline QImage On_Screen(QWidget* window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

// Counts the paints a widget gets and the area they cover.
struct Paint_Watch : QObject {
    int paints = 0;
    QRegion painted;
    void Reset()
    {
        paints = 0;
        painted = {};
    }
    // QRegion::contains(QRect) only asks whether they meet.
    bool Covers(const QRect& r) const { return (QRegion(r) - painted).isEmpty(); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted |= static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};
