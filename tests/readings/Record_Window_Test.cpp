// The record, the byte orders and the trend through the real window: the
// test is the instrument on a pseudo-terminal, the record a real file.
#include "tests/check/Check_Fixture.h"

#include "readings/Readings.h"
#include "readings/Record_Format.h"
#include "readings/Trend_View.h"
#include "platform/text/Errno_Reason.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A reply to a function 3 read: unit, function, byte count, the floats' bytes as given, CRC. The
// count is 4 for each float, so a flow pair says 8. With_Crc comes last because the CRC covers all
// the bytes before it.
QByteArray Float_Reply(int unit, std::initializer_list<const char*> floats)
{
    QByteArray r = Bytes({ unit, 3, int(4 * floats.size()) });
    for (const char* f : floats)
        r += Hex(f);
    return With_Crc(r);
}

// A file that cannot be opened gives the same empty result as an empty one, so a wait on its
// content can begin before the file exists.
QByteArray File_Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of a record file, each split into its eight fields.
std::vector<QStringList> Rows_Of(const QString& path)
{
    const QString text = QString::fromUtf8(File_Bytes(path));
    QStringList lines = text.split(QLatin1Char('\n'));
    std::vector<QStringList> rows;
    EXPECT_EQ(lines.value(0), QString::fromLatin1(readings::Record_Header));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    // Starts at 1 because the header is checked above and not returned: rows[0] is the first row
    // of data. The newline at the end makes split give one more, empty piece, which is skipped: a
    // header and one row give three pieces and one row.
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            rows.push_back(lines[i].split(QLatin1Char(',')));
    }
    return rows;
}

QString Hex_Field(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

class Record_Window : public Check_Fixture {
protected:
    readings::Readings& R() { return *form->readings; }

    // Pumps until the record has taken `rows` rows.
    void Await_Rows(int64_t rows)
    {
        ASSERT_TRUE(Pump_Until([&] { return R().Recording().Rows_Taken() >= rows; }, Limit_Ms))
            << R().Recording().Rows_Taken() << " of " << rows << " rows";
    }

    // One request from the fields and what the instrument answers; the row
    // is taken once the window has shown the reading.
    void Exchange(const Fields& f, const QByteArray& reply)
    {
        const int64_t rows = R().Recording().Rows_Taken();
        const int64_t before = Ended();
        Send_Fields(f);
        if (!reply.isEmpty())
            Feed(reply);
        Await_End(before);
        Await_Rows(rows + 1);
    }

    // Stops the record and waits until its writer has written every row.
    void Stop_Record()
    {
        // Rows() counts the rows the record has taken, which may not be in the file yet. A test
        // that reads the file has to settle the record first or wait for the file's content
        // itself.
        R().Recording().Stop();
        readings::Record::Settle(Limit_Ms);
    }

    QTemporaryDir dir;
};

// Registers from 0150 hex, four of them: two floats, so a sound reply has 8 data bytes.
const Fields Flow_Pair { .reg_hi = "1", .reg_lo = "50", .count_lo = "4" };

TEST_F(Record_Window, EveryKindOfTransactionAsARow)
{
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    Open_Port();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path))) << Box_Texts().back().toStdString();
    const QByteArray sound = Float_Reply(3, { "41 48 00 00" });
    struct Case {
        const char* what;
        Fields request;
        QByteArray reply;
        const char* verdict;
        bool timed;
        const char* value;
        const char* high;
        const char* low;
    };
    const Case cases[] = {
        { "sound", {}, sound, "正常", true, "12.500", "", "" },
        { "bad CRC", {}, Bad_Crc(Float_Reply(3, { "42 C8 00 00" })), "CRC错误", true, "100.000", "", "" },
        // No reading of its own: the box keeps the last one's.
        { "exception", {}, Exception_Reply(3, 3, 2), "异常 02 非法数据地址", true, "", "", "" },
        { "timeout", {}, {}, "超时", false, "", "", "" },
        { "flow pair", Flow_Pair, Float_Reply(3, { "41 48 00 00", "42 C8 00 00" }), "正常", true, "", "12.500", "100.000" },
        { "flow pair, low refused", Flow_Pair, Float_Reply(3, { "41 20 00 00", "7F 80 00 00" }), "正常", true, "", "10.000", "" },
        { "refused value", {}, Float_Reply(3, { "FF 80 00 00" }), "正常", true, "", "", "" },
        { "sound again", {}, Float_Reply(3, { "C2 F6 E9 79" }), "正常", true, "-123.456", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exchange(c.request, c.reply);
    }
    // Bytes with nothing asked.
    const int64_t rows = R().Recording().Rows_Taken();
    Feed(Bytes({ 0xAA, 0x55 }));
    Await_Rows(rows + 1);
    Stop_Record();

    const auto file = Rows_Of(path);
    ASSERT_EQ(file.size(), std::size(cases) + 1);
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    const QRegularExpression ms(QStringLiteral("^\\d+\\.\\d$"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QStringList& f = file[i];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(f.size(), 8) << f.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(time.match(f[0]).hasMatch()) << f[0].toStdString();
        EXPECT_EQ(f[1], Hex_Field(Request_Of(c.request)));
        EXPECT_EQ(f[2], Hex_Field(c.reply));
        EXPECT_EQ(f[3].toStdString(), c.verdict);
        EXPECT_EQ(ms.match(f[4]).hasMatch(), c.timed) << f[4].toStdString();
        EXPECT_EQ(f[5].toStdString(), c.value);
        EXPECT_EQ(f[6].toStdString(), c.high);
        EXPECT_EQ(f[7].toStdString(), c.low);
    }
    const QStringList& stray = file.back();
    EXPECT_TRUE(time.match(stray[0]).hasMatch());
    EXPECT_EQ(stray.mid(1).join(QLatin1Char(',')).toStdString(), ",AA 55,未请求字节,,,,");
    // The rows follow each other in time.
    for (size_t i = 1; i < file.size(); ++i)
        EXPECT_LE(QDateTime::fromString(file[i - 1][0], Qt::ISODateWithMs),
                  QDateTime::fromString(file[i][0], Qt::ISODateWithMs));
    // Only the window's own boxes for the refused values.
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Record_Window, TheButtonStartsAndStopsAndAnExistingRecordIsAppendedTo)
{
    const QString path = dir.filePath(QStringLiteral("kept.csv"));
    QPushButton* button = R().Record_Button();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("记录…"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("记录…"));
    std::vector<platform::toolkit::Save_Request> asked;
    // Stands in for the save dialog and gives the same path both times, so the second round meets
    // the file the first one wrote.
    platform::toolkit::Set_Save_Dialog_Hook([&](const platform::toolkit::Save_Request& r) {
        asked.push_back(r);
        return path;
    });
    Open_Port();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        button->click();
        ASSERT_TRUE(R().Recording().Recording()) << (boxes.empty() ? "" : boxes.back().text.toStdString());
        Exchange({}, Float_Reply(3, { "41 48 00 00" }));
        Exchange({}, Float_Reply(3, { "41 20 00 00" }));
        // The count in the text can lag behind the record's, so it is awaited. The accessible name
        // below leaves the count out.
        ASSERT_TRUE(Pump_Until([&] { return button->text() == QStringLiteral("停止记录（2 行）"); }, Limit_Ms))
            << button->text().toStdString();
        EXPECT_EQ(button->accessibleName(), QStringLiteral("停止记录"));
        // State and text are checked next without pumping, so stopping has to take effect within
        // the click itself.
        button->click();
        EXPECT_FALSE(R().Recording().Recording());
        EXPECT_EQ(button->text(), QStringLiteral("记录…"));
    }
    platform::toolkit::Set_Save_Dialog_Hook({});
    readings::Record::Settle(Limit_Ms);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, QStringLiteral("记录读数"));
    EXPECT_FALSE(asked[0].confirm_overwrite);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/kelmora-\\d{8}-\\d{6}\\.csv$")).match(asked[0].start_path).hasMatch())
        << asked[0].start_path.toStdString();
    // One header, then the rows of both records.
    const auto rows = Rows_Of(path);
    // Two rounds of two rows. rows[0] is the first round's 12.5 and rows[3] the second round's 10,
    // which shows that the second record went on after the first and did not replace it.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][5], QStringLiteral("12.500"));
    EXPECT_EQ(rows[3][5], QStringLiteral("10.000"));
    EXPECT_EQ(File_Bytes(path).count(readings::Record_Header), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Record_Window, FilesThatAreNotARecordAreRefusedAndLeftAlone)
{
    const QString foreign = dir.filePath(QStringLiteral("notes.csv"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a,b,c\n1,2,3\n");
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/r.csv"));
    struct Row {
        const char* what;
        QString path;
        QString reason;
    };
    const Row rows[] = {
        { "another file", foreign, QStringLiteral("该文件已存在，但不是 Kelmora 的记录文件") },
        { "a pipe", fifo, QStringLiteral("它不是普通文件") },
        { "a folder", dir.path(), QStringLiteral("它不是普通文件") },
        { "a device", QStringLiteral("/dev/null"), QStringLiteral("它不是普通文件") },
        { "a missing folder", missing, platform::text::Errno_Reason(ENOENT) },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        boxes.clear();
        EXPECT_FALSE(R().Start_Record(QFile::encodeName(r.path)));
        EXPECT_FALSE(R().Recording().Recording());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("无法记录到 %1：").arg(r.path))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(r.reason)) << boxes[0].text.toStdString();
    }
    EXPECT_EQ(File_Bytes(foreign), QByteArray("a,b,c\n1,2,3\n"));
    EXPECT_FALSE(QFile::exists(missing));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A record cut off in the middle of a row (a crash of something else, an
// editor) goes on with a row of its own.
TEST_F(Record_Window, AppendingAfterATornRowStartsANewLine)
{
    const QString path = dir.filePath(QStringLiteral("torn.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(readings::Record_Header) + "\n2026-01-01T00:00:00.000+00:00,03 03");
    }
    Open_Port();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
    Exchange({}, Float_Reply(3, { "41 48 00 00" }));
    Stop_Record();
    const QList<QByteArray> lines = File_Bytes(path).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QByteArray("2026-01-01T00:00:00.000+00:00,03 03"));
    EXPECT_TRUE(lines[2].contains(",正常,"));
}

TEST_F(Record_Window, ByteOrdersOfTheLastSoundReply)
{
    QLabel* line = R().Orders_Line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("字节序：无"));
    EXPECT_EQ(line->accessibleName(), QStringLiteral("字节序"));
    Open_Port();
    const int64_t before = Ended();
    Send_Fields({});
    // The letters name the reply's bytes in order, here A=00, B=00, C=41, D=48. CDAB gives 41 48
    // 00 00, which is 12.5, and DCBA gives 48 41 00 00, which is 197632. ABCD and BADC give
    // numbers so small that they show as 0.000.
    Feed(Float_Reply(3, { "00 00 41 48" }));
    Await_End(before);
    ASSERT_TRUE(Pump_Until([&] { return line->text() != QStringLiteral("字节序：无"); }, Limit_Ms));
    EXPECT_EQ(line->text().toStdString(), "字节序：ABCD 0.000  CDAB 12.500  BADC 0.000  DCBA 197632.000");
    // ABCD is the reading the window shows.
    EXPECT_EQ(form->Text13.Text().trimmed(), QStringLiteral("0.000"));
    // A fault leaves the last sound reply's orders.
    const int64_t again = Ended();
    Send_Fields({});
    // These bytes read as 12.5 in the order BADC. They come first with a bad CRC and then, below,
    // with a good one, so it is the CRC that keeps them off the line here.
    Feed(Bad_Crc(Float_Reply(3, { "48 41 00 00" })));
    Await_End(again);
    // A line that must not change gives nothing to wait for, so the window gets a fixed time in
    // which it could.
    Pump_For(Settle_Ms);
    EXPECT_EQ(line->text().toStdString(), "字节序：ABCD 0.000  CDAB 12.500  BADC 0.000  DCBA 197632.000");
    const int64_t third = Ended();
    Send_Fields({});
    Feed(Float_Reply(3, { "48 41 00 00" }));
    Await_End(third);
    ASSERT_TRUE(Pump_Until([&] { return line->text().contains(QStringLiteral("BADC 12.500")); }, Limit_Ms))
        << line->text().toStdString();
}

TEST_F(Record_Window, TrendDescribesARampAndLeavesGaps)
{
    readings::Trend_View* view = R().Trend_Widget();
    ASSERT_TRUE(view);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("趋势"));
    EXPECT_EQ(a->text(QAccessible::Description), QStringLiteral("无读数"));
    Open_Port();
    // The floats 1, 2, 3, 4 and 5, so the latest and the maximum are both 5 and the minimum is 1.
    const char* const ramp[] = { "3F 80 00 00", "40 00 00 00", "40 40 00 00", "40 80 00 00", "40 A0 00 00" };
    for (const char* v : ramp) {
        const int64_t before = Ended();
        Send_Fields({});
        Feed(Float_Reply(3, { v }));
        Await_End(before);
    }
    const QString want = QStringLiteral("最新 5.000，最小 1.000，最大 5.000");
    ASSERT_TRUE(Pump_Until([&] { return a->text(QAccessible::Description) == want; }, Limit_Ms))
        << a->text(QAccessible::Description).toStdString();
    EXPECT_EQ(form->Text13.Text().trimmed(), QStringLiteral("5.000"));

    // A refused value, a timeout and a closed port: gaps, not points.
    auto points = [&] {
        // A gap is a point without a value, so the size of Points() would count the gaps too.
        int n = 0;
        for (const auto& p : R().Trend().Points())
            n += p.value[int(readings::Series::Value)].has_value();
        return n;
    };
    ASSERT_EQ(points(), 5);
    int64_t before = Ended();
    Send_Fields({});
    Feed(Float_Reply(3, { "7F 80 00 00" }));
    Await_End(before);
    before = Ended();
    Send_Fields({});
    Await_End(before);   // the timeout
    form->Command19_Click();
    Pump_For(Settle_Ms);
    EXPECT_EQ(points(), 5);
    ASSERT_FALSE(R().Trend().Points().back().value[int(readings::Series::Value)].has_value());
    // The latest reading stays 5.000 although the newest point is a gap.
    EXPECT_EQ(a->text(QAccessible::Description), want);
    EXPECT_GT(view->Paints(), 0);
}

TEST_F(Record_Window, StripSitsUnderTheDesignInTabOrderAfterIt)
{
    const QRect client(form->centralWidget()->mapTo(form.get(), QPoint(0, 0)), form->centralWidget()->size());
    auto rect_of = [&](QWidget* w) { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); };
    QWidget* button = R().Record_Button();
    QWidget* check = form->check_status.Widget();
    QWidget* orders = R().Orders_Line();
    QWidget* trend = R().Trend_Widget();
    // Top to bottom: the buttons, the check line, the byte orders, the trend.
    EXPECT_GE(rect_of(button).top(), client.bottom());
    EXPECT_LE(rect_of(button).bottom(), rect_of(check).top());
    EXPECT_LE(rect_of(check).bottom(), rect_of(orders).top());
    EXPECT_LE(rect_of(orders).bottom(), rect_of(trend).top());
    EXPECT_LE(rect_of(trend).bottom(), form->height());
    EXPECT_GE(trend->width(), client.width() * 9 / 10);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // The device button comes first in the row and in the chain, then the search's.
    EXPECT_EQ(form->Text15.Widget()->nextInFocusChain(), form->device_button.Widget());
    EXPECT_EQ(form->device_button.Widget()->nextInFocusChain(), form->find_button.Widget());
    EXPECT_EQ(form->find_button.Widget()->nextInFocusChain(), button);
    EXPECT_EQ(button->nextInFocusChain(), trend);
    for (QWidget* w : { button, check, orders, trend })
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
}

} // namespace

// The writer's process killed by something else: the record stops with one
// box that says so, keeps every row written before, and the window goes on.
TEST_F(Record_Window, AWriterThatDiesStopsTheRecordWithOneBox)
{
    const QString path = dir.filePath(QStringLiteral("lost.csv"));
    Open_Port();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
    Exchange({}, Float_Reply(3, { "41 48 00 00" }));
    ASSERT_TRUE(Pump_Until([&] { return File_Bytes(path).count('\n') == 2; }, Limit_Ms)) << File_Bytes(path).toStdString();
    const int writer = R().Recording().Writer_Process();
    ASSERT_GT(writer, 0);
    boxes.clear();
    ASSERT_EQ(::kill(pid_t(writer), SIGKILL), 0);
    ASSERT_TRUE(Pump_Until([&] { return !R().Recording().Recording(); }, Limit_Ms));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              QStringLiteral("记录已停止：无法写入 %1：写入记录的进程 kelmora-record 意外结束。此前的 1 行已保存在文件中。")
                  .arg(path).toStdString());
    EXPECT_EQ(R().Record_Button()->text(), QStringLiteral("记录…"));
    // The window polls on, and the file keeps its complete row.
    const int64_t before = Ended();
    Send_Fields({});
    Feed(Float_Reply(3, { "41 20 00 00" }));
    Await_End(before);
    EXPECT_EQ(form->Text13.Text().trimmed(), QStringLiteral("10.000"));
    EXPECT_EQ(boxes.size(), 1u);
    const auto rows = Rows_Of(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][5], QStringLiteral("12.500"));
}

namespace {

// The request the window wrote, taken off the line without running the
// window's loop: what the instrument sends meanwhile stays unread.
QByteArray Take_Request(Pty& line)
{
    QByteArray got;
    while (got.size() < 8) {
        pollfd p { line.Master_Fd(), POLLIN, 0 };
        if (::poll(&p, 1, Limit_Ms) <= 0)
            break;
        char buf[8];
        const ssize_t n = ::read(line.Master_Fd(), buf, size_t(8 - got.size()));
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

} // namespace

// An instrument that answers two requests in one burst: the window's box
// shows the first reply's reading, and each row still holds its own.
TEST_F(Record_Window, TwoRepliesInOneBurstEachKeepTheirOwnReading)
{
    const QString path = dir.filePath(QStringLiteral("burst.csv"));
    Open_Port();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
    const QByteArray first = Float_Reply(3, { "44 7A 40 00" });    // 1001.0
    const QByteArray second = Float_Reply(3, { "44 7A 80 00" });   // 1002.0
    Fill({});
    const int64_t before = Ended();
    form->Command7_Click();
    ASSERT_EQ(Take_Request(*com1), Request_Of({}));
    // The first reply is late: it waits on the line while the next request
    // goes out, and the second comes right behind it.
    com1->Write(first);
    form->Command7_Click();
    ASSERT_EQ(Take_Request(*com1), Request_Of({}));
    com1->Write(second);
    ASSERT_TRUE(Pump_Until([&] { return Ended() >= before + 2; }, Limit_Ms));
    Await_Rows(2);
    Stop_Record();
    const auto rows = Rows_Of(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], Hex_Field(first));
    EXPECT_EQ(rows[0][3].toStdString(), "正常");
    EXPECT_EQ(rows[0][5].toStdString(), "1001.000");
    EXPECT_EQ(rows[1][2], Hex_Field(second));
    EXPECT_EQ(rows[1][3].toStdString(), "正常");
    EXPECT_EQ(rows[1][5].toStdString(), "1002.000");
}

// Unplugged, plugged in again, closed: the record says so where it happened.
TEST_F(Record_Window, TheLinesOwnEventsAreRowsSoAGapExplainsItself)
{
    const QString path = dir.filePath(QStringLiteral("gap.csv"));
    Open_Port();
    const QString lost_device = form->MSComm1.Device_Path();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
    Exchange({}, Float_Reply(3, { "41 48 00 00" }));
    com1->Close_Master();
    ASSERT_TRUE(Pump_Until([&] { return !boxes.empty(); }, Limit_Ms));
    ASSERT_FALSE(form->MSComm1.PortOpen());
    const QString told = boxes[0].text;
    Pty again;
    qputenv("KELMORA_COM1", QByteArray::fromStdString(again.Slave_Path()));
    form->Command1_Click();
    ASSERT_TRUE(form->MSComm1.PortOpen()) << Box_Texts().back().toStdString();
    const QString device = form->MSComm1.Device_Path();
    const int64_t rows = R().Recording().Rows_Taken();
    form->Command7_Click();
    ASSERT_EQ(again.Read_Exactly(8, Limit_Ms), Request_Of({}));
    again.Write(Float_Reply(3, { "41 20 00 00" }));
    Await_Rows(rows + 1);
    form->Command19_Click();
    Stop_Record();

    const auto file = Rows_Of(path);
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[0][3], QStringLiteral("正常"));
    // The loss with the reason the operator was told, then the new open.
    EXPECT_EQ(file[1][3], QStringLiteral("串口 %1 已断开：伪终端的另一端已关闭").arg(lost_device));
    EXPECT_TRUE(told.contains(QStringLiteral("伪终端的另一端已关闭"))) << told.toStdString();
    EXPECT_EQ(file[2][3], QStringLiteral("串口 %1 已打开").arg(device));
    EXPECT_EQ(file[3][3], QStringLiteral("正常"));
    EXPECT_EQ(file[3][5], QStringLiteral("10.000"));
    EXPECT_EQ(file[4][3], QStringLiteral("串口 %1 已关闭").arg(device));
    for (int i : { 1, 2, 4 }) {
        EXPECT_EQ(file[i][1], QString());
        EXPECT_EQ(file[i][2], QString());
        EXPECT_EQ(file[i][4], QString());
    }
}

namespace {

QString Own_Program_Name()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}

} // namespace

// Two records started into one new file at once: the first takes it and
// writes the header, the second is refused with the first's process named.
TEST_F(Record_Window, TwoStartsIntoOneNewFileWriteOneHeader)
{
    const QString path = dir.filePath(QStringLiteral("twice.csv"));
    Open_Port();
    ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
    readings::Record other;
    const QString refused = other.Start(QFile::encodeName(path));
    EXPECT_FALSE(other.Recording());
    EXPECT_EQ(refused.toStdString(), QStringLiteral("无法记录到 %1：另一个记录正在写入该文件（进程 %2，%3），一个文件只能有一个记录")
                                         .arg(path).arg(::getpid()).arg(Own_Program_Name()).toStdString());
    Exchange({}, Float_Reply(3, { "41 48 00 00" }));
    Stop_Record();
    EXPECT_EQ(File_Bytes(path).count(readings::Record_Header), 1);
    ASSERT_EQ(Rows_Of(path).size(), 1u);
    // Once the first has ended, the file is free again.
    EXPECT_EQ(other.Start(QFile::encodeName(path)), QString());
    other.Stop();
    readings::Record::Settle(Limit_Ms);
}

// The file deleted, moved or replaced while recording: the record stops
// with a box that says so, counting the rows the old file got.
TEST_F(Record_Window, AFileDeletedOrReplacedStopsTheRecord)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> act;
        const char* told;
    };
    const Case cases[] = {
        { "deleted", [](const QString& p) { ASSERT_EQ(::unlink(QFile::encodeName(p).constData()), 0); },
          "记录已停止：%1 已被删除或移走，此后的读数不再写入。此前的 1 行已写入原来的文件。" },
        { "moved", [](const QString& p) { ASSERT_EQ(::rename(QFile::encodeName(p).constData(), QFile::encodeName(p + QStringLiteral(".old")).constData()), 0); },
          "记录已停止：%1 已被删除或移走，此后的读数不再写入。此前的 1 行已写入原来的文件。" },
        { "replaced", [](const QString& p) {
              QFile other(p + QStringLiteral(".new"));
              ASSERT_TRUE(other.open(QIODevice::WriteOnly));
              other.close();
              ASSERT_EQ(::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(p).constData()), 0);
          },
          "记录已停止：%1 已被另一个文件取代，此后的读数不再写入。此前的 1 行已写入原来的文件。" },
    };
    Open_Port();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.what) + QStringLiteral(".csv"));
        boxes.clear();
        ASSERT_TRUE(R().Start_Record(QFile::encodeName(path)));
        Exchange({}, Float_Reply(3, { "41 48 00 00" }));
        ASSERT_TRUE(Pump_Until([&] { return R().Recording().Rows() == 1; }, Limit_Ms));
        c.act(path);
        ASSERT_TRUE(Pump_Until([&] { return !R().Recording().Recording(); }, Limit_Ms));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(), QString::fromUtf8(c.told).arg(path).toStdString());
        EXPECT_EQ(R().Record_Button()->text(), QStringLiteral("记录…"));
    }
    readings::Record::Settle(Limit_Ms);
}

// A link planted in a folder everyone writes to and only owners delete
// from (/tmp) is not followed unless it is ours or the folder owner's;
// elsewhere a link is followed as any name.
TEST_F(Record_Window, ALinkPlantedInASharedFolderIsNotFollowed)
{
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString own = dir.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString target = own + QStringLiteral("/target.csv");
    auto link = [&](const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    Open_Port();
    // Our own link, in the shared folder and elsewhere: followed.
    for (const QString& at : { shared + QStringLiteral("/mine.csv"), own + QStringLiteral("/link.csv") }) {
        SCOPED_TRACE(at.toStdString());
        link(at);
        ASSERT_TRUE(R().Start_Record(QFile::encodeName(at))) << Box_Texts().back().toStdString();
        Stop_Record();
        EXPECT_EQ(File_Bytes(target), QByteArray(readings::Record_Header) + '\n');
        ASSERT_TRUE(QFile::remove(target));
    }
    // Another user's link, to a file only we may create: refused, nothing made.
    // Handing it to nobody takes root, or sudo without a password.
    const QString planted = shared + QStringLiteral("/planted.csv");
    link(planted);
    const uid_t other = ::geteuid() == 65534 ? 1 : 65534;   // nobody, unless we are
    if (::lchown(QFile::encodeName(planted).constData(), other, other) != 0) {
        QProcess sudo;
        sudo.setProcessChannelMode(QProcess::ForwardedChannels);
        sudo.start(QStringLiteral("sudo"), { QStringLiteral("-n"), QStringLiteral("chown"), QStringLiteral("-h"),
                                             QStringLiteral("%1:%1").arg(other), planted });
        if (!sudo.waitForFinished(-1) || sudo.exitStatus() != QProcess::NormalExit || sudo.exitCode() != 0)
            GTEST_SKIP() << "a link of another user's needs root or sudo without a password to plant";
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &st), 0);
    ASSERT_EQ(st.st_uid, other);
    boxes.clear();
    EXPECT_FALSE(R().Start_Record(QFile::encodeName(planted)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              QStringLiteral("无法记录到 %1：它是公共文件夹中另一个用户的符号链接，为安全起见不跟随它").arg(planted).toStdString());
    EXPECT_FALSE(QFile::exists(target));
}
