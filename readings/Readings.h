#pragma once
// What the window's readings leave behind: the record file, the byte orders
// of the last sound reply and the trend. Fed by the reply check line, with
// the values read from the window's boxes once its handler has shown them;
// nothing here reaches into the window.

#include "readings/Byte_Orders.h"
#include "readings/Record.h"
#include "readings/Trend_Data.h"

#include "check/Reply_Check.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace check { class Check_Line; }
namespace platform::comm { class MSComm; }
namespace platform::toolkit { class Strip; }

namespace readings {

class Trend_View;

// What the readings take from the window: its mode and its conversion.
struct Boxes {
    std::function<bool()> flow;   // the window shows a flow pair
    // A reading's four bytes, as a reply holds them, through the window's
    // conversion library; nothing while the window has none (its boxes
    // then stay blank).
    std::function<std::optional<float>(const char* bytes)> convert;
};

// The line's own events, recorded as rows so that a gap in the record
// explains itself.
enum class Line_Event_Kind { Opened, Closed, Lost };

class Readings : public QObject {
public:
    Readings(check::Check_Line& line, platform::comm::MSComm& comm, Boxes boxes, QObject* parent = nullptr);
    ~Readings() override;

    // The strip's parts: the record button in the row of buttons, then the
    // byte orders line and the trend below what the strip holds.
    QPushButton* Create_Record_Button(platform::toolkit::Strip& strip);
    void Create_Views(platform::toolkit::Strip& strip);

    // Stops and starts watching the check line (the benchmark's baseline).
    void Detach();
    void Reattach();

    // The button: the save dialog and a new record, or the end of this one.
    void Record_Click();
    // A record from the start (the command line) into the file `name`, the
    // system's bytes; a refusal is shown in a box.
    bool Start_Record(const QByteArray& name);

    // A row for an event of the line: `detail` is the device for an open or
    // a close, the reason the operator is told for a loss. Ignored while not
    // recording.
    void Line_Event(Line_Event_Kind kind, const QString& detail = {});

    Record& Recording() { return record_; }
    const Trend_Data& Trend() const { return trend_; }
    QPushButton* Record_Button() const { return button_; }
    QLabel* Orders_Line() const { return orders_line_; }
    Trend_View* Trend_Widget() const { return trend_view_; }

private:
    struct Pending {
        check::Outcome outcome;
        bool unsolicited = false;
        int64_t read_ns = 0;
    };
    void On_Ended(const check::Outcome& o);
    void On_Unsolicited(const QByteArray& bytes, int64_t at_ns);
    void Schedule_Flush();
    void Flush();
    void Take(const Pending& p);
    // The reading at `at` of `reply` as the window shows it, or empty.
    QString Reading(const QByteArray& reply, int at) const;
    void Show_Record_State();
    void Schedule_Views();
    void Show_Views();

    check::Check_Line& line_;
    Boxes boxes_;
    Record record_;
    Trend_Data trend_;
    std::optional<Orders> orders_;
    std::vector<Pending> pending_;
    bool line_lost_ = false;   // the close that follows is the loss's
    QString device_;           // the line's device while it is open
    bool flush_due_ = false;
    Local_Offset offset_;
    QTimer views_due_;
    QElapsedTimer views_shown_;
    QPushButton* button_ = nullptr;
    QLabel* orders_line_ = nullptr;
    Trend_View* trend_view_ = nullptr;
};

} // namespace readings
