// Every caption can be drawn: each character exists in the font the widget
// resolves to on this display, fallbacks included.
#include "tests/support/Desktop_Fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include "platform/toolkit/Log_View.h"

using Glyphs = Desktop_Fixture;

TEST_F(Glyphs, EveryCaptionIsDrawnWithRealGlyphs)
{
    form->Start();
    // The title is "v" until the first status tick replaces it; waiting makes the walk below check
    // the caption the operator sees.
    ASSERT_TRUE(Pump_Until([&] { return form->windowTitle() != QStringLiteral("v"); }, Limit_Ms));

    struct Caption {
        QString where, text;
        QFont font;
    };
    // Each text is stored with the font of the widget that shows it, since the same character may
    // exist in one font and not in another.
    std::vector<Caption> captions;
    captions.push_back({ QStringLiteral("title"), form->windowTitle(), form->font() });
    for (QLabel* w : form->findChildren<QLabel*>())
        captions.push_back({ w->objectName(), w->text(), w->font() });
    for (QAbstractButton* w : form->findChildren<QAbstractButton*>())
        captions.push_back({ w->objectName(), w->text(), w->font() });
    for (QLineEdit* w : form->findChildren<QLineEdit*>())
        captions.push_back({ w->objectName(), w->text(), w->font() });
    for (auto* w : form->findChildren<platform::toolkit::Log_View*>())
        captions.push_back({ w->objectName(), w->Text(), w->font() });
    // Actions are not widgets, so their text is paired with the font of the bar or menu that lists
    // them.
    for (QAction* a : form->menuBar()->actions())
        captions.push_back({ a->objectName(), a->text(), form->menuBar()->font() });
    // findChildren searches the whole tree below the window, so nested menus are walked as well.
    for (QMenu* m : form->findChildren<QMenu*>()) {
        for (QAction* a : m->actions())
            captions.push_back({ a->objectName(), a->text(), m->font() });
    }
    // Enough to know the walk found the window's captions, not only a few.
    ASSERT_GT(captions.size(), 40u);

    // A missing glyph does not stop the loop, so one run names every faulty caption with its
    // widget, characters and font family.
    for (const Caption& c : captions) {
        const QString missing = Missing_Glyphs(c.text, c.font);
        EXPECT_TRUE(missing.isEmpty()) << c.where.toStdString() << " \"" << c.text.toStdString()
                                       << "\" lacks glyphs for \"" << missing.toStdString() << "\" in "
                                       << c.font.family().toStdString();
    }
}
