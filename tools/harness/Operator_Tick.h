#pragma once
// For a module preloaded into the real program to play the operator: a
// timer that calls Tick every few milliseconds until Stop. Header only, so
// such a module needs nothing but Qt Widgets.

#include <QApplication>
#include <QTimer>
#include <QWidget>

class Operator_Tick : public QObject {
public:
    explicit Operator_Tick(QObject* parent) : QObject(parent)
    {
        timer_.callOnTimeout(this, [this] { Tick(); });
        timer_.start(Tick_Ms);
    }

    // The program's window once it is shown, else null.
    static QWidget* Shown_Form1()
    {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("Form1") && w->isVisible())
                window = w;
        }
        return window;
    }

protected:
    virtual void Tick() = 0;
    void Stop() { timer_.stop(); }

private:
    static constexpr int Tick_Ms = 20;
    QTimer timer_;
};
