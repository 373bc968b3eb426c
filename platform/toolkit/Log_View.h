#pragma once
// A multi-line text box for logs that grow by small insertions at the caret.
// It keeps its text as one string and its wrapped lines as positions: an
// insertion lays out again only the lines from the one before it to the end
// of its paragraph, where a text document lays out the whole paragraph, and
// a log is one paragraph of thousands of characters. The text and the caret
// are always current; the lines are laid out when something asks for them
// (at the latest at the next frame), and the screen follows at most one
// display frame later, never in the middle of a handler's yield.
//
// For the operator it is a full text box: typing, deleting, undo and redo,
// selecting with the mouse and the keyboard, copy, cut, paste (the X11
// selection too), drag and drop, input methods, scrolling, and the
// standard context menu.
//
// The parts, in log_view/: Log_Text (text, caret, selection), Edit_History
// (undo), Log_Layout (the lines), Shaped_Lines (what is drawn),
// Frame_Pacer (when the screen follows), and the view's own files:
// View_Geometry.cpp (where things are on screen), View_Paint.cpp
// (painting), View_Keys.cpp, View_Mouse.cpp and View_Menu.cpp (the
// operator's keys, mouse and context menu), View_Input_Method.cpp,
// View_Drop.cpp (drag and drop), with the helpers Clipboard and
// Autoscroll; Log_Scroll_Bar and Log_Accessible.

#include "platform/toolkit/log_view/Autoscroll.h"
#include "platform/toolkit/log_view/Edit_History.h"
#include "platform/toolkit/log_view/Frame_Pacer.h"
#include "platform/toolkit/log_view/Line_Images.h"
#include "platform/toolkit/log_view/Log_Layout.h"
#include "platform/toolkit/log_view/Log_Text.h"
#include "platform/toolkit/log_view/Shaped_Lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

class QMenu;

namespace platform::toolkit {

class Log_View : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ Text)

public:
    explicit Log_View(QWidget* parent = nullptr);
    ~Log_View() override;

    // Lengths and positions count UTF-16 code units, as the text holds them;
    // paragraphs are separated by '\n'.
    const QString& Text() const { return text_.Text(); }
    int Length() const { return text_.Length(); }
    // A new text; the caret goes to its start and the view to its top.
    void Set_Text(const QString& text);
    // Replaces the selection, or inserts at the caret; the caret ends after
    // it and is scrolled into view. Line breaks of any kind become '\n'.
    void Insert(const QString& text);

    int Caret() const { return text_.Caret(); }
    int Anchor() const { return text_.Anchor(); }
    int Selection_Start() const { return text_.Selection_Start(); }
    int Selection_End() const { return text_.Selection_End(); }
    bool Has_Selection() const { return text_.Has_Selection(); }
    QString Selected_Text() const { return text_.Selected(); }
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
    bool Can_Undo() const { return history_.Can_Undo(); }
    bool Can_Redo() const { return history_.Can_Redo(); }

    // An edit made on the operator's behalf (by an assistive tool): into
    // the history like one typed. Positions are clamped to the text.
    void Edit_For_Operator(int from, int to, const QString& text);

    void Set_Alignment(Qt::Alignment alignment);
    Qt::Alignment Alignment() const { return option_.alignment(); }

    // The lines as laid out at the viewport's width: each starts at a
    // position and ends before the next one starts. Asking lays out what
    // is pending.
    int Line_Count() const { return Lines().Count(); }
    int Line_Start(int line) const;
    int Line_Of(int pos) const { return Lines().Line_Of(pos); }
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
    int Refresh_Count() const { return pacer_->Count(); }
    // Lines are drawn from the pixels kept of them where that gives the
    // same screen; tests turn it off to compare.
    void Keep_Drawn_Lines(bool on);
    std::size_t Kept_Lines() const { return images_->Count(); }
    // Lines laid out from what was laid out before; for tests.
    long Lines_Found_Again() const { return layout_->Found_Again(); }

signals:
    // Every move of the caret and every change of the selection, whatever
    // made it; screen readers are told the same. Nothing selected is -1, -1.
    void Caret_Moved(int caret);
    void Selection_Changed(int start, int end);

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
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void timerEvent(QTimerEvent* e) override;

private:
    using Edit_Kind = log_view::Edit_History::Kind;

    // ---- edits (Log_View.cpp) ----
    // [from, to) becomes `with` (already normalised); the caret ends after
    // it, or where `kept` says (anchor, caret).
    struct Kept {
        int anchor, caret;
    };
    void Replace(int from, int to, const QString& with, const Kept* kept = nullptr);
    // joined: one step of the history with the edit before (a move).
    void Operator_Edit(int from, int to, const QString& with, Edit_Kind kind, bool joined = false,
                       const Kept* kept = nullptr);
    void Operator_Insert(const QString& text, Edit_Kind kind = Edit_Kind::Other);
    // Every change of caret or selection goes through here, or through
    // Replace, and is told.
    void Select(int anchor, int caret);
    void Tell_Moves(int old_caret, int old_from, int old_to);

    // ---- lines and geometry (log_view/View_Geometry.cpp) ----
    // The layout, brought up to date; const queries lay out what is
    // pending, so the layout is held by pointer.
    const log_view::Log_Layout& Lines() const;
    log_view::Wrap Wrap_Now() const;
    void Relayout_All();
    int Visible_Lines() const;
    int Line_At_Y(int y) const;
    int Lowest_Top_Showing(int line) const;   // the first line of a view that ends with it
    int Position_At_X(int line, qreal x) const;   // x from the text's left edge
    qreal X_Of(int pos) const;
    qreal Top_Margin() const;
    qreal Line_Y(int line) const;
    log_view::Shaped_Lines::Shaped& Shaped_Line(int line) const;
    QTextLayout& Line_Layout(int line) const;   // a layout of the line alone
    std::unique_ptr<QTextLayout> Preedit_Layout(int line) const;
    QRect Input_Caret_Rect() const;   // the caret within the composition

    // ---- the screen (log_view/View_Paint.cpp) ----
    // Something looks different now.
    void Changed(bool caret_to_view = true);
    // The kept pixels of a line, found or made; null where it cannot be kept.
    const log_view::Line_Images::Image* Image_Of(int line, const QPainter& p, const QBrush& base);
    // An input method places its candidates by the caret: it is told of
    // every change to the caret, the selection, the text around it, the
    // composition and where they are drawn.
    void Tell_Input_Method();
    void Restart_Blink();

    // ---- the operator (log_view/View_Keys.cpp, View_Mouse.cpp,
    // View_Menu.cpp, View_Drop.cpp) ----
    enum class Move {
        Next_Char, Previous_Char, Next_Word, Previous_Word, Up, Down,
        Line_Start, Line_End, Document_Start, Document_End, Page_Up, Page_Down
    };
    int Moved(int pos, Move move) const;
    // Left and Right go with the direction a paragraph is shown in.
    Move Shown_Direction(Move move) const;
    void Move_Caret(int pos, bool keep_anchor, bool keep_x = false);
    bool Handle_Key(QKeyEvent* e, bool only_ask);
    void Delete_Backward(bool word);
    void Delete_Forward(bool word);
    void Select_Word_At(int pos);
    void Select_Paragraph_At(int pos);
    void Operator_Selected();
    void Autoscroll_Tick();
    void Start_Text_Drag();

    log_view::Log_Text text_;
    log_view::Edit_History history_;
    std::unique_ptr<log_view::Log_Layout> layout_;
    std::unique_ptr<log_view::Shaped_Lines> shaped_;
    std::unique_ptr<log_view::Line_Images> images_;
    bool keep_images_ = true;
    // Some text is in a script written right to left or shaped: its lines
    // may be drawn otherwise in another paragraph, so none are kept.
    bool mixed_script_ = false;
    QTextOption option_;
    int line_height_ = 1;
    qreal wanted_x_ = -1;   // kept while moving up and down

    // An input method's composition, drawn at the caret but not yet text.
    struct Preedit {
        QString text;
        std::vector<QTextLayout::FormatRange> formats;   // from the composition's start
        int cursor = 0;
        bool cursor_shown = true;
    } preedit_;

    // What the next refresh owes.
    std::unique_ptr<log_view::Frame_Pacer> pacer_;
    bool caret_to_view_ = false;
    bool input_method_due_ = false;

    bool caret_on_ = true;
    QBasicTimer blink_;

    // A gesture of the mouse in progress.
    struct Mouse {
        bool selecting = false;   // a left button held since a press in the text
        log_view::Autoscroll autoscroll;
        QBasicTimer triple_click;
        QPoint double_click_pos;
        bool drag_pending = false;   // a press on the selection may drag it
        QPoint drag_from;
    } mouse_;
    int drop_pos_ = -1;   // where a drop would insert, drawn as a caret
};

} // namespace platform::toolkit
