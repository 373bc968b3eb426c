#pragma once
// A multi-line text box for logs that grow by small insertions at the caret.
// It keeps its text as one string and its wrapped lines as positions: an
// insertion lays out again only the lines from the one before it to the end
// of its paragraph, where a text document lays out the whole paragraph, and
// a log is one paragraph of thousands of characters. The text, the caret
// and the lines are always current; the screen follows at most one display
// frame later, and never in the middle of a handler's yield.
//
// For the operator it is a full text box: typing, deleting, selecting with
// the mouse and the keyboard, copy, cut, paste (the X11 selection too),
// scrolling, and the standard context menu.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <memory>
#include <vector>

class QMenu;
class QTimer;

namespace platform::toolkit {

class Log_View : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ Text)

public:
    explicit Log_View(QWidget* parent = nullptr);
    ~Log_View() override;

    // Lengths and positions count UTF-16 code units, as the text holds them;
    // paragraphs are separated by '\n'.
    const QString& Text() const { return text_; }
    int Length() const { return int(text_.size()); }
    // A new text; the caret goes to its start and the view to its top.
    void Set_Text(const QString& text);
    // Replaces the selection, or inserts at the caret; the caret ends after
    // it and is scrolled into view. Line breaks of any kind become '\n'.
    void Insert(const QString& text);

    int Caret() const { return caret_; }
    int Anchor() const { return anchor_; }
    int Selection_Start() const { return std::min(caret_, anchor_); }
    int Selection_End() const { return std::max(caret_, anchor_); }
    bool Has_Selection() const { return caret_ != anchor_; }
    QString Selected_Text() const;
    // Moves the caret (clamped to the text) and scrolls it into view; with
    // keep_anchor the selection runs from the anchor to it.
    void Set_Caret(int pos, bool keep_anchor = false);
    void Select_All();

    void Copy() const;
    void Cut();
    void Paste();

    // The operator's own edits can be undone and redone; an edit by the
    // program (Set_Text, Insert) ends that history, as a new text does.
    void Undo();
    void Redo();
    bool Can_Undo() const { return !done_.empty(); }
    bool Can_Redo() const { return !undone_.empty(); }

    void Set_Alignment(Qt::Alignment alignment);
    Qt::Alignment Alignment() const { return option_.alignment(); }

    // The lines as laid out at the viewport's width: each starts at a
    // position and ends before the next one starts.
    int Line_Count() const
    {
        Ensure_Layout();
        return int(lines_.size());
    }
    int Line_Start(int line) const;
    int Line_Of(int pos) const;
    int First_Visible_Line() const;
    // Where the caret is drawn, or would be at pos, in viewport coordinates.
    QRect Caret_Rect() const;
    QRect Position_Rect(int pos) const;
    // The position a click at this viewport point puts the caret at.
    int Position_At_Point(QPoint viewport_pos) const;

    // The context menu a right click opens; the caller owns it.
    QMenu* Create_Context_Menu();

    // Brings the scroll bar and the screen up to date now instead of at the
    // next frame.
    void Refresh_Now();
    // Times the screen was brought up to date; for tests.
    int Refresh_Count() const { return refreshes_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void timerEvent(QTimerEvent* e) override;

private:
    struct Line {
        int start;
        int length;   // a '\n' that closes the paragraph included
        int height;   // taller than the font's for a glyph of a taller fallback font
    };
    struct Segment;
    struct Shown;

    // Text changes: [from, to) becomes `with` (already normalised).
    void Replace(int from, int to, const QString& with);
    // An edit the operator made; runs of typing or of deleting merge into
    // one step of the history.
    enum class Edit_Kind { Typing, Backspace, Forward_Delete, Other };
    void Operator_Edit(int from, int to, const QString& with, Edit_Kind kind);
    void Operator_Insert(const QString& text, Edit_Kind kind = Edit_Kind::Other);
    void Release_Removed(int from);
    void Relayout_All();
    void Relayout(int pos, int removed, int added) const;
    void Note_Edit(int pos, int removed, int added);
    void Ensure_Layout() const;
    int Laid_Line_Of(int pos) const;
    void Layout_Range(int from, int to, std::vector<Line>& out) const;
    void Layout_Segment(int from, int to, std::vector<Line>& out) const;
    qreal Layout_Width() const;
    int Text_Length_Of(int line) const;   // without its closing '\n'
    int Visible_Lines() const;
    int Line_At_Y(int y) const;
    int Lowest_Top_Showing(int line) const;   // the first line of a view that ends with it
    int Kept_On(int line, int offset) const;
    int Position_At_X(int line, qreal x) const;   // x from the text's left edge
    qreal X_Of(int pos) const;
    qreal Top_Margin() const;
    qreal Line_Y(int line) const;
    QTextLayout* Layout_Of(int line) const;
    Shown* Shown_Of(int line) const;

    // Caret moves by the operator.
    enum class Move {
        Next_Char, Previous_Char, Next_Word, Previous_Word, Up, Down,
        Line_Start, Line_End, Document_Start, Document_End, Page_Up, Page_Down
    };
    int Moved(int pos, Move move) const;
    void Move_Caret(int pos, bool keep_anchor, bool keep_x = false);
    bool Handle_Key(QKeyEvent* e, bool only_ask);
    void Delete_Backward(bool word);
    void Delete_Forward(bool word);
    void Select_Word_At(int pos);
    void Select_Paragraph_At(int pos);
    int Paragraph_Start(int pos) const;
    int Paragraph_End(int pos) const;   // before its '\n'
    void Operator_Selected();

    // Something looks different now.
    void Changed(bool caret_to_view = true);
    void Schedule_Refresh();
    void Restart_Blink();
    void Autoscroll();

    QString text_;
    // An edit as it was made: at pos, `removed` became `inserted`.
    struct Edit {
        int pos;
        QString removed;
        QString inserted;
        Edit_Kind kind;
    };
    std::vector<Edit> done_;
    std::vector<Edit> undone_;
    mutable std::vector<Line> lines_;
    mutable bool layout_due_ = false;
    int due_from_ = 0;
    int due_to_ = 0;
    int due_delta_ = 0;
    int caret_ = 0;
    int anchor_ = 0;
    qreal wanted_x_ = -1;   // kept while moving up and down
    QTextOption option_;
    int line_height_ = 1;
    mutable std::vector<std::unique_ptr<Shown>> shown_;
    mutable std::vector<std::shared_ptr<Segment>> segments_;

    bool caret_to_view_ = false;
    bool refresh_due_ = false;
    bool early_posted_ = false;
    QTimer* frame_ = nullptr;
    QElapsedTimer since_refresh_;
    int refreshes_ = 0;

    // An input method's composition, drawn at the caret but not yet text.
    QString preedit_;
    std::vector<QTextLayout::FormatRange> preedit_formats_;   // from the preedit's start
    int preedit_cursor_ = 0;
    bool preedit_cursor_shown_ = true;
    std::unique_ptr<QTextLayout> Preedit_Layout(int line) const;
    QRect Input_Caret_Rect() const;   // the caret within the composition

    bool caret_on_ = true;
    QBasicTimer blink_;
    bool dragging_ = false;
    QPoint drag_pos_;
    QBasicTimer autoscroll_;
    QBasicTimer triple_click_;
    // A press on the selection may start dragging it elsewhere.
    bool text_drag_pending_ = false;
    QPoint text_drag_from_;
    void Start_Text_Drag();
    int drop_pos_ = -1;   // where a drop would insert, drawn as a caret
    QPoint double_click_pos_;
};

} // namespace platform::toolkit
