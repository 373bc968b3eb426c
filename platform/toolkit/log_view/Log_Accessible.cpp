/*
 * Answers Qt's accessibility queries about a Log_View and passes on the edits, caret moves and
 * selections asked for. Install_Accessible registers Factory, which builds a Log_Accessible for a
 * widget of that class. The object keeps no text or caret of its own: each query reads the view at
 * that moment. The three text-by-boundary queries share Item_At, which turns an offset and a
 * boundary type into a range, or -1 and -1 for an offset outside the text.
 */
#include "platform/toolkit/log_view/Log_Accessible.h"
#include "platform/toolkit/Log_View.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace platform::toolkit::log_view {

namespace {

// An empty range counts as space, so the word search below never accepts an empty segment as a
// word.
bool Is_Space(const QString& text, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (!text.at(i).isSpace())
            return false;
    return true;
}

class Log_Accessible : public QAccessibleWidget,
                       public QAccessibleTextInterface,
                       public QAccessibleEditableTextInterface {
public:
    explicit Log_Accessible(Log_View* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result travels as void*, so each cast must pick the exact base subobject; with
        // several bases, a plain this could point at the wrong one.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.editable = true;
        st.multiLine = true;
        st.selectableText = true;
        return st;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return View()->Text();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && View()->Has_Selection()) {
            *start = View()->Selection_Start();
            *end = View()->Selection_End();
        }
    }
    int selectionCount() const override { return View()->Has_Selection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Sets the caret where it already is, without the flag setSelection passes, so that no
        // selection is left.
        if (index == 0)
            View()->Set_Caret(View()->Caret());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        // Start goes first, as the fixed end, and the second call then moves the caret to end with
        // the selection following it.
        View()->Set_Caret(start);
        View()->Set_Caret(end, true);
    }
    int cursorPosition() const override { return View()->Caret(); }
    void setCursorPosition(int position) override { View()->Set_Caret(position); }
    QString text(int start, int end) const override
    {
        const int n = View()->Length();
        // Start is clamped first because it is the lower bound for end, and std::clamp needs its
        // bounds in order. In a text of 10, (12, 3) becomes (10, 10) and gives an empty string; a
        // negative end means the end of the text.
        start = std::clamp(start, 0, n);
        end = end < 0 ? n : std::clamp(end, start, n);
        return View()->Text().mid(start, end - start);
    }
    int characterCount() const override { return View()->Length(); }
    QRect characterRect(int offset) const override
    {
        QRect r = View()->Position_Rect(offset);
        const QRect next = View()->Position_Rect(offset + 1);
        // Widens the rectangle up to the next position when that lies further right on the same
        // row: lefts of 10 and 18 give a right edge of 17, which QRect counts in, so 8 pixels. At
        // a line's end the rectangle stays as the view gave it.
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
        return QRect(View()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return View()->Position_At_Point(View()->viewport()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { View()->Set_Caret(start); }
    // One run over the whole text, in the box's font.
    QString attributes(int offset, int* start, int* end) const override
    {
        if (offset < 0 || offset > View()->Length()) {
            *start = *end = -1;
            return QString();
        }
        *start = 0;
        *end = View()->Length();
        const QFont f = View()->font();
        const Qt::Alignment a = View()->Alignment();
        const char* align = a & Qt::AlignHCenter ? "center" : a & Qt::AlignRight ? "right"
            : a & Qt::AlignJustify ? "justify" : "left";
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"
                              "text-position:baseline;text-align:%5;")
            .arg(f.family())
            .arg(f.pointSizeF() > 0 ? f.pointSizeF() : qreal(f.pixelSize()))
            .arg(f.bold() ? QStringLiteral("bold") : QStringLiteral("normal"))
            .arg(f.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
            .arg(QLatin1String(align));
    }

    // A line is a line as drawn, without the spaces it wraps at or the
    // break that closes its paragraph.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        Item_At(offset, type, start, end);
        return *start < 0 ? QString() : View()->Text().mid(*start, *end - *start);
    }
    // The item that ends where the one at offset starts, and the one that
    // starts after it ends.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        int from = 0, to = 0;
        Item_At(offset, type, &from, &to);
        *start = *end = -1;
        // Stepping back one from the item's start lands in what precedes it. In "foo bar" at
        // offset 5 the word starts at 4; offset 3 is the space, for which Item_At gives "foo".
        if (from > 0 && type != QAccessible::NoBoundary)
            Item_At(from - 1, type, start, end);
        return *start < 0 ? QString() : View()->Text().mid(*start, *end - *start);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override
    {
        int from = 0, to = 0;
        Item_At(offset, type, &from, &to);
        const int n = View()->Length();
        // Item_At can return the same item again for a position just past it, so the search goes
        // on until one starts at or after to. In "foo bar" from offset 1, position 3 gives "foo"
        // again and position 4 gives "bar". Taking at least p + 1 keeps the loop moving, and empty
        // items are passed over.
        for (int p = to; to >= 0 && type != QAccessible::NoBoundary && p <= n;) {
            Item_At(p, type, start, end);
            if (*start >= to && *end > *start && !(*start == from && *end == to))
                return View()->Text().mid(*start, *end - *start);
            p = std::max(p + 1, *end);
        }
        *start = *end = -1;
        return QString();
    }

    void deleteText(int start, int end) override { View()->Edit_For_Operator(start, end, QString()); }
    void insertText(int offset, const QString& text) override { View()->Edit_For_Operator(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        View()->Edit_For_Operator(start, end, text);
    }

private:
    Log_View* View() const { return static_cast<Log_View*>(widget()); }

    // The sentence at offset within the paragraph [*start, *end), by Qt's
    // boundary finder, as Qt's text boxes find it.
    static void Sentence_In(const QString& text, int offset, int* start, int* end)
    {
        const int para = *start;
        QTextBoundaryFinder f(QTextBoundaryFinder::Sentence, text.mid(para, *end - para));
        const int at = offset - para;
        f.setPosition(at);
        // toPreviousBoundary moves the finder, so the next boundary is then counted from the
        // sentence's start. In "Hi. Yo." offset 5 goes back to 4 and on to 7. Offset 4 already
        // starts a sentence and must not step back.
        const qsizetype before = (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem) ? at : f.toPreviousBoundary();
        const qsizetype after = f.toNextBoundary();
        if (after >= 0)
            *end = para + int(after);
        if (before >= 0)
            *start = para + int(before);
    }

    void Item_At(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const
    {
        const Log_View* v = View();
        const QString& text = v->Text();
        const int n = v->Length();
        if (offset < 0 || offset > n) {
            *start = *end = -1;
            return;
        }
        switch (type) {
        case QAccessible::CharBoundary: {
            *start = offset;
            *end = offset < n ? offset + 1 : n;
            // A surrogate pair is one character in two units, so the range takes both.
            if (*end < n && text.at(offset).isHighSurrogate() && text.at(*end).isLowSurrogate())
                ++*end;
            return;
        }
        case QAccessible::WordBoundary: {
            // The word at offset; on a space, the word that ends there.
            QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
            // The position is set again before looking forward, since the search backward may have
            // moved it.
            auto segment = [&](int at, int* from, int* to) {
                f.setPosition(at);
                const qsizetype b = f.isAtBoundary() ? at : f.toPreviousBoundary();
                f.setPosition(at);
                const qsizetype e = f.toNextBoundary();
                *from = b < 0 ? 0 : int(b);
                *to = e < 0 ? n : int(e);
            };
            if (offset < n) {
                segment(offset, start, end);
                if (!Is_Space(text, *start, *end))
                    return;
            }
            if (offset > 0) {
                segment(offset - 1, start, end);
                if (*end == offset && !Is_Space(text, *start, *end))
                    return;
            }
            *start = *end = offset;
            return;
        }
        // In "ab\ncd" offset 3 gives [3, 5), and offset 2, on the break itself, gives [0, 2).
        // Offset 0 is handled apart because lastIndexOf takes -1 as the last character and would
        // search the whole text.
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary: {
            *start = offset > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1 : 0;
            const int nl = int(text.indexOf(QLatin1Char('\n'), offset));
            *end = nl < 0 ? n : nl;
            if (type == QAccessible::SentenceBoundary)
                Sentence_In(text, offset, start, end);
            return;
        }
        case QAccessible::LineBoundary: {
            const int line = v->Line_Of(offset);
            *start = v->Line_Start(line);
            // If "ab cd" wraps after its space, the lines start at 0 and 3; offset 1 gives an end
            // of 3, cut to 2. The same loop drops a '\n', and a line of spaces alone shrinks to
            // empty at its start.
            int e = line + 1 < v->Line_Count() ? v->Line_Start(line + 1) : n;
            while (e > *start && text.at(e - 1).isSpace())
                --e;
            *end = e;
            return;
        }
        case QAccessible::NoBoundary:
            *start = 0;
            *end = n;
            return;
        }
        *start = *end = -1;
    }
};

QAccessibleInterface* Factory(const QString& class_name, QObject* object)
{
    // Qt tries an object's class name and then those of its base classes, so a subclass of
    // Log_View gets here too. Null lets Qt go on to other factories.
    if (class_name == QLatin1String("platform::toolkit::Log_View") && object && object->isWidgetType())
        return new Log_Accessible(static_cast<Log_View*>(object));
    return nullptr;
}

} // namespace

void Install_Accessible()
{
    // A static local is initialised once, so further calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace platform::toolkit::log_view
