// Boxes raised while another program has the focus (a rejected reading
// during automatic sending, a port that cannot be opened) are owned by the
// window: window managers keep them with it and above it.
#include "tests/support/Desktop_Fixture.h"

#include <QCheckBox>

namespace {

const QByteArray Rejected_Reply = QByteArray::fromHex("0303047F8000000000");

using Desktop_Owner = Desktop_Fixture;

TEST_F(Desktop_Owner, BoxesRaisedWhileAnotherProgramHasTheFocusBelongToTheWindow)
{
    form->Start();
    ASSERT_TRUE(Activate(form.get()));
    x11::Focus_Holder other;
    ASSERT_TRUE(other.Connected());
    struct Row {
        const char* what;
        std::function<void()> open;
    };
    const Row rows[] = {
        { "about box", [&] { form->guanyu_Click(); } },
        { "port that cannot be opened", [&] {
              qputenv("KELMORA_COM1", "/nonexistent/kelmora-owner");
              form->Command1_Click();
          } },
        { "rejected reading during automatic sending", [&] {
              qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
              form->Command1_Click();
              form->Check4.Widget()->click();
              if (com1->Read_Exactly(8, Limit_Ms).size() == 8)
                  com1->Write(Rejected_Reply);
          } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        other.Take_Focus();
        ASSERT_TRUE(Pump_Until([&] { return x11::Input_Focus() == other.Window() && !QApplication::activeWindow(); },
                               Limit_Ms));
        const auto seen = Catch_Box(row.open);
        ASSERT_TRUE(seen.has_value()) << "no box appeared";
        EXPECT_EQ(seen->transient_for, form->winId());
    }
    form->Check4.Widget()->click();
}

} // namespace
