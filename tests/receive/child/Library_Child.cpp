// Runs the window on a pseudo-terminal with whatever conversion library sits
// beside this program, feeds it replies and prints what came of them:
//   REPLY <n> HEX_GREW <0|1> TEXT13 [<text>]
//   ORDERS [<the byte orders line once it shows the first reply>]
//   BOX <icon> <buttons> [<title>] [<text>]      (line breaks shown as \n)
// The replies are the arguments, each a read reply's bytes in hex without
// its CRC; without any, a sound reading of 12.5 twice. The library is bound
// once per process, so each library set-up needs a process of its own.
// Exits with 2 when the run itself could not be done.
#include "readings/Readings.h"
#include "tests/support/Reference_Crc.h"
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Pump.h"

#include <QApplication>
#include <QLabel>

#include <cstdio>

namespace {

std::string One_Line(const QString& s)
{
    QString t = s;
    t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return t.toStdString();
}

int Fail(const char* what)
{
    std::printf("FAILED %s\n", what);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");

    Form_Harness harness;
    int rc = 0;
    {
        harness.Open_Window();
        Form1& form = *harness.form;
        Pty& line = *harness.com1;
        if (!harness.Open_Port())
            return Fail("open");
        // Sound replies, so the check line passes them on to the byte orders.
        QList<QByteArray> replies;
        for (int i = 1; i < argc; ++i)
            replies.append(With_Crc(QByteArray::fromHex(argv[i])));
        if (replies.isEmpty())
            replies = { With_Crc(QByteArray::fromHex("03030441480000")), With_Crc(QByteArray::fromHex("03030441480000")) };
        const QLabel* orders = form.readings->Orders_Line();
        const QString no_orders = orders->text();
        for (int n = 1; n <= int(replies.size()) && rc == 0; ++n) {
            const QByteArray& reply = replies[n - 1];
            form.Command7_Click();
            if (line.Read_Exactly(8, Limit_Ms).size() != 8) {
                rc = Fail("request");
                break;
            }
            const int hex_before = form.Text1.Length();
            line.Write(reply);
            // The handler stores the last byte before it yields and decodes.
            if (!Pump_Until([&] { return form.recv_len == reply.size(); }, Limit_Ms)) {
                rc = Fail("reply");
                break;
            }
            std::printf("REPLY %d HEX_GREW %d TEXT13 [%s]\n", n, form.Text1.Length() > hex_before ? 1 : 0,
                        One_Line(form.Text13.Text()).c_str());
            if (n == 1) {
                // The line is redrawn a little later than the boxes.
                Pump_Until([&] { return orders->text() != no_orders; }, Limit_Ms);
                std::printf("ORDERS [%s]\n", One_Line(orders->text()).c_str());
            }
        }
        harness.Close_Window();
    }
    for (const auto& b : harness.boxes)
        std::printf("BOX %d %d [%s] [%s]\n", int(b.icon), int(b.buttons), One_Line(b.title).c_str(),
                    One_Line(b.text).c_str());
    std::fflush(stdout);
    return rc;
}
