// The toolkit's dialog of choices as a program grows it: a port's further
// choices (a fixed list, a check) added as rows beside its device field,
// reached by Tab in the order added, each telling its change however made.
#include "platform/toolkit/Choice_Dialog.h"
#include "tools/harness/Pump.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace tk = platform::toolkit;

namespace {

TEST(Choice_Dialog, RowsOfEveryKindAreAddedAndToldTheirChanges)
{
    QWidget owner;
    auto* d = new tk::Choice_Dialog(&owner, "choices", QStringLiteral("串口设备"));
    std::vector<tk::Choice_Dialog::Row> changed;
    d->Changed = [&](tk::Choice_Dialog::Row r) { changed.push_back(r); };
    d->Add_Section(QStringLiteral("COM1"));
    const auto device = d->Add_Row({ tk::Choice_Kind::Editable_List, "device", QStringLiteral("设备："),
                                     QStringLiteral("COM1 的设备"), QStringLiteral("默认：/dev/ttyS0"),
                                     { { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI — /dev/ttyUSB0"), {} } },
                                     1, 0 });
    const auto parity = d->Add_Row({ tk::Choice_Kind::Fixed_List, "parity", QStringLiteral("校验位："),
                                     QStringLiteral("COM1 的校验位"), {},
                                     { { QStringLiteral("none"), QStringLiteral("无"), {} },
                                       { QStringLiteral("even"), QStringLiteral("偶校验"), {} },
                                       { QStringLiteral("odd"), QStringLiteral("奇校验"), {} } },
                                     0, 0 });
    const auto echo = d->Add_Row({ tk::Choice_Kind::Check, "echo", QStringLiteral("忽略回显"), {}, {}, {}, 0, 0 });
    bool accept = false;
    d->Accepting = [&] { return accept; };
    d->open();
    ASSERT_TRUE(Pump_Until([&] { return d->isVisible(); }, Limit_Ms));

    EXPECT_EQ(d->Value(parity), QStringLiteral("none"));
    d->Set_Value(parity, QStringLiteral("odd"));
    EXPECT_EQ(qobject_cast<QComboBox*>(d->Field(parity))->currentText(), QStringLiteral("奇校验"));
    EXPECT_EQ(d->Value(parity), QStringLiteral("odd"));
    EXPECT_EQ(changed, std::vector<tk::Choice_Dialog::Row> { parity });
    // A new list keeps what is typed and what is chosen.
    d->Set_Value(device, QStringLiteral("typed"));
    d->Set_Items(device, {});
    EXPECT_EQ(d->Value(device), QStringLiteral("typed"));
    d->Set_Note(device, 0, QStringLiteral("该设备现在不存在"));
    EXPECT_FALSE(d->Note_Label(device, 0)->isHidden());
    d->Set_Note(device, 0, {});
    EXPECT_TRUE(d->Note_Label(device, 0)->isHidden());

    // Tab runs down the rows as added, then the buttons, then round again;
    // Space on the check changes it and is told like any change.
    d->activateWindow();
    ASSERT_TRUE(Pump_Until([&] { return QApplication::activeWindow() == d; }, Limit_Ms));
    d->Focus(device);
    std::vector<QWidget*> order;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(order, (std::vector<QWidget*> { d->Field(parity), d->Field(echo), d->Ok_Button(), d->Cancel_Button(),
                                              d->Field(device) }));
    changed.clear();
    d->Focus(echo);
    QTest::keyClick(d->Field(echo), Qt::Key_Space);
    EXPECT_TRUE(d->Checked(echo));
    qobject_cast<QCheckBox*>(d->Field(echo))->toggle();
    EXPECT_FALSE(d->Checked(echo));
    EXPECT_EQ(changed, (std::vector<tk::Choice_Dialog::Row> { echo, echo }));

    for (QWidget* w : { d->Field(device), d->Field(parity), d->Field(echo), d->Ok_Button(), d->Cancel_Button() })
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d->Ok_Button())->text(), QStringLiteral("确定"));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(d->Cancel_Button())->text(), QStringLiteral("取消"));

    // OK asks the program; a refusal keeps the dialog and its choices.
    qobject_cast<QAbstractButton*>(d->Ok_Button())->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Value(device), QStringLiteral("typed"));
    accept = true;
    QPointer<tk::Choice_Dialog> gone(d);
    qobject_cast<QAbstractButton*>(d->Ok_Button())->click();
    EXPECT_TRUE(Pump_Until([&] { return gone.isNull(); }, Limit_Ms)) << "deleted once closed";
}

} // namespace
