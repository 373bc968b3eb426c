// What a screen reader calls each control: the caption of the label that
// stands by a box, the caption of a button.
#include "tests/support/Form_Fixture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Accessible_Names = Form_Fixture;

QString Name_Of(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QString Description_Of(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Description) : QString();
}

// The label the reader reports as the box's, through the relation Qt makes
// from a buddy.
QString Labelled_By(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a)
        return {};
    for (const auto& [other, relation] : a->relations(QAccessible::Label))
        return other->text(QAccessible::Name);
    return {};
}

TEST_F(Accessible_Names, EveryBoxIsNamedByItsLabel)
{
    struct Row {
        const char* box;
        const char* name;
    };
    const Row rows[] = {
        { "Text1", "接收显示框：" },
        { "Text6", "地址" },
        { "Text2", "功能码" },
        { "Text7", "起始寄存器高字节" },
        { "Text8", "起始寄存器低字节" },
        { "Text9", "寄存器数量高字节" },
        { "Text10", "寄存器数量低字节" },
        { "Text11", "CRCLOW" },
        { "Text12", "CRCHIGH" },
        { "Text13", "瞬时值" },
        { "Text14", "流量高" },
        { "Text15", "流量低" },
        { "Text4", "MS每次" },
        { "Text5", "发送次数" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box);
        auto* box = form->findChild<QWidget*>(QString::fromUtf8(row.box));
        ASSERT_NE(box, nullptr);
        // The label's own text, not a name set beside it.
        EXPECT_TRUE(box->accessibleName().isEmpty());
        EXPECT_EQ(Name_Of(box), QString::fromUtf8(row.name));
        EXPECT_EQ(Labelled_By(box), QString::fromUtf8(row.name));
    }
    // The decimal log has no label of its own.
    EXPECT_EQ(Name_Of(form->Text3.Widget()), QStringLiteral("接收显示框（十进制）"));
    EXPECT_EQ(Description_Of(form->Text3.Widget()), QStringLiteral("十进制，每个字节一项，依次编号"));
    EXPECT_EQ(Description_Of(form->Text1.Widget()), QStringLiteral("十六进制"));
}

TEST_F(Accessible_Names, EveryControlOfTheWindowHasAName)
{
    QStringList nameless;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (Name_Of(w).trimmed().isEmpty())
            nameless << w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QStringLiteral(", ")).toStdString();
}

// A buddy's caption is drawn as before: nothing in it is a mnemonic.
TEST_F(Accessible_Names, BuddiesKeepTheirCaptionsAsDrawn)
{
    auto* label = form->Label1.Widget();
    ASSERT_EQ(label->buddy(), form->Text6.Widget());
    QLabel plain(label->text());
    plain.setFont(label->font());
    plain.setAlignment(label->alignment());
    plain.setWordWrap(true);
    plain.resize(label->size());
    plain.setPalette(label->palette());
    QImage mine(label->size(), QImage::Format_ARGB32), theirs(label->size(), QImage::Format_ARGB32);
    mine.fill(Qt::white);
    theirs.fill(Qt::white);
    label->render(&mine);
    plain.render(&theirs);
    EXPECT_EQ(mine, theirs);
}

} // namespace
