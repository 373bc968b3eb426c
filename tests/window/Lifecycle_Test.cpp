// Start-up values, exit, the close box, the about box, clearing and saving.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Foreign_Words.h"
#include "platform/comm/MSComm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tk = platform::toolkit;

namespace {

struct Lifecycle_Test : Form_Fixture {
    std::vector<bool> changes;
    void Watch()
    {
        QObject::connect(&form->MSComm1, &platform::comm::MSComm::Open_Changed,
                         [this](bool open) { changes.push_back(open); });
    }
};

} // namespace

TEST_F(Lifecycle_Test, LoadConfiguresTheControlButLeavesThePortClosed)
{
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,n,8,1"));
    EXPECT_EQ(form->MSComm1.CommPort(), 1);
    EXPECT_FALSE(form->Timer3.Enabled());
    EXPECT_EQ(form->Timer3.Interval(), 2000);
    EXPECT_TRUE(form->Timer1.Enabled());
    // Offscreen windows never become active, so hasFocus() says nothing
    // here; the window's own focus widget is what activation will restore.
    EXPECT_EQ(form->focusWidget(), form->Text1.Widget());
}

TEST_F(Lifecycle_Test, ExitClosesAnOpenPortOnceAndEndsTheWindow)
{
    Open_Port();
    Watch();
    form->quitpro_Click();
    EXPECT_EQ(changes, std::vector<bool> { false });
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(Lifecycle_Test, ExitWithThePortClosedLeavesItAlone)
{
    Watch();
    form->quitpro_Click();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Lifecycle_Test, CloseBoxClosesAnOpenPort)
{
    Open_Port();
    Watch();
    form->close();
    EXPECT_EQ(changes, std::vector<bool> { false });
    EXPECT_FALSE(form->MSComm1.PortOpen());
}

TEST_F(Lifecycle_Test, AboutBoxOffersOnlyOk)
{
    form->guanyu_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("通讯软件"));
    EXPECT_EQ(boxes[0].buttons, tk::Msg_Buttons::OK);
    EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::None);
    EXPECT_FALSE(boxes[0].text.isEmpty());
    // The credit line, then the version the program says with --version.
    const QStringList lines = boxes[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("版本 " KELMORA_VERSION));
    EXPECT_EQ(form->Text1.Text(), QString());
    EXPECT_EQ(form->Text3.Text(), QStringLiteral("  "));
}

TEST_F(Lifecycle_Test, TheTwoClearCommandsDifferInTheDecimalLog)
{
    struct Row { const char* which; std::function<void(Form1&)> run; const char* dec_after; };
    const Row rows[] = {
        { "menu", [](Form1& f) { f.clearwin_Click(); }, "DATA(0)=1    " },
        { "button", [](Form1& f) { f.Command9_Click(); }, " " },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.which);
        form->Text1.Set_Text(QStringLiteral("1 3 4 "));
        form->Text3.Set_Text(QStringLiteral("DATA(0)=1    "));
        form->recv_len = 3;
        form->con_sign = 3;
        form->recv_buf[0] = 1;
        r.run(*form);
        EXPECT_EQ(form->Text1.Text(), QString());
        EXPECT_EQ(form->Text3.Text(), QString::fromUtf8(r.dec_after));
        EXPECT_EQ(form->recv_len, 3);
        EXPECT_EQ(form->con_sign, 3);
        EXPECT_EQ(form->recv_buf[0], 1);
    }
}

TEST_F(Lifecycle_Test, SaveWritesTheHexLogToTheChosenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.hex"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the log");
    old.close();
    tk::Save_Request asked;
    tk::Set_Save_Dialog_Hook([&](const tk::Save_Request& r) { asked = r; return path; });
    form->Text1.Set_Text(QStringLiteral("3 3 4 41 48 0 0 "));
    form->savechuangkou_Click();
    tk::Set_Save_Dialog_Hook({});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("3 3 4 41 48 0 0 "));
    EXPECT_TRUE(asked.start_path.endsWith(QStringLiteral("/a")));
    EXPECT_TRUE(asked.filter.contains(QStringLiteral("*.hex")));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Lifecycle_Test, SaveCancelDoesNothingAndAFailedWriteSaysSo)
{
    tk::Set_Save_Dialog_Hook([](const tk::Save_Request&) { return QString(); });
    form->savechuangkou_Click();
    EXPECT_TRUE(boxes.empty());

    const QString bad = QStringLiteral("/nonexistent-kelmora-dir/sub/a.txt");
    tk::Set_Save_Dialog_Hook([&](const tk::Save_Request&) { return bad; });
    form->savechuangkou_Click();
    tk::Set_Save_Dialog_Hook({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(bad));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("文件夹不存在"))) << boxes[0].text.toStdString();
    EXPECT_EQ(Foreign_Words(boxes[0].text, { bad }), QStringList()) << boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(Lifecycle_Test, SaveWritesTheLogAsItWasWhenChosen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.hex"));
    // Longer than the status tick lets the log grow, so a tick while the
    // dialog is open cuts it.
    QString log;
    while (log.size() <= Hex_Log_Limit)
        log += QStringLiteral("3 3 4 41 48 0 0 ");
    form->Text1.Set_Text(log);
    tk::Set_Save_Dialog_Hook([&](const tk::Save_Request&) {
        form->Timer1_Timer();
        form->Text1.Set_SelText(QStringLiteral("FF "));
        return path;
    });
    form->savechuangkou_Click();
    tk::Set_Save_Dialog_Hook({});
    EXPECT_NE(form->Text1.Text(), log) << "the tick did not touch the log";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), log.toUtf8());
    EXPECT_TRUE(boxes.empty());
}
