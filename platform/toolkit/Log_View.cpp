// The log view's text and its edits: what the program and the operator
// change, kept in step with the lines, the history and screen readers.
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/log_view/Clipboard.h"
#include "platform/toolkit/log_view/Log_Accessible.h"
#include "platform/toolkit/log_view/Log_Scroll_Bar.h"
#include "platform/toolkit/log_view/View_Metrics.h"

#include <QAccessible>
#include <QScrollBar>

namespace platform::toolkit {

Log_View::Log_View(QWidget* parent)
    : QAbstractScrollArea(parent),
      layout_(std::make_unique<log_view::Log_Layout>(text_.Text())),
      shaped_(std::make_unique<log_view::Shaped_Lines>()),
      images_(std::make_unique<log_view::Line_Images>()),
      pacer_(std::make_unique<log_view::Frame_Pacer>(this, [this] { Refresh_Now(); }))
{
    // Registered before any text is set, so that a screen reader asking for this view finds its
    // interface.
    log_view::Install_Accessible();
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option_.setAlignment(Qt::AlignLeft);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new log_view::Log_Scroll_Bar(this));
    // The bar paints all of itself: moving it need not repaint the box and
    // the window behind it. Marked once the area has taken it.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    // Qt no longer clears the viewport before a paint, so painting has to cover every pixel of the
    // exposed area or old content stays visible.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);


    // Connected before the first Relayout_All, so whatever that lays out already reaches shaped_.
    layout_->On_Laid([this](std::shared_ptr<log_view::Laid_Stretch> s) { shaped_->Keep(std::move(s)); });
    Relayout_All();
}

// Defined here, where the types held by the unique_ptr members are complete, as their deletion
// requires.
Log_View::~Log_View() = default;

// Images are dropped on either change, so switching back on starts with none from before.
void Log_View::Keep_Drawn_Lines(bool on)
{
    if (on == keep_images_)
        return;
    keep_images_ = on;
    images_->Clear();
    viewport()->update();
}

// Replaces everything and cannot be undone: the recorded edits hold positions in the old text, so
// the history is cleared. The old caret and selection are read first because Tell_Moves compares
// them with the new ones.
void Log_View::Set_Text(const QString& text)
{
    const QString old = QAccessible::isActive() ? text_.Text() : QString();
    const int old_caret = Caret(), old_from = Selection_Start(), old_to = Selection_End();
    text_.Set(log_view::Log_Text::Normalised(text));
    mixed_script_ = !log_view::Line_Images::Plain_Script(text_.Text());
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent e(this, 0, old, text_.Text());
        QAccessible::updateAccessibility(&e);
    }
    wanted_x_ = -1;
    history_.Clear();
    Relayout_All();
    Tell_Moves(old_caret, old_from, old_to);
    Changed();
}

// An insertion by the program, not the operator. It would shift the positions stored in the
// history, so the history goes and the insertion itself is not recorded.
void Log_View::Insert(const QString& text)
{
    history_.Clear();
    Replace(Selection_Start(), Selection_End(), log_view::Log_Text::Normalised(text));
}

// The one path for partial edits: Insert, Operator_Edit, Undo and Redo all end here. It leaves the
// history alone, so callers record or clear it themselves, and it expects text already normalised
// and from <= to.
void Log_View::Replace(int from, int to, const QString& with, const Kept* kept)
{
    const QString removed = QAccessible::isActive() ? text_.Text().mid(from, to - from) : QString();
    const int old_caret = Caret(), old_from = Selection_Start(), old_to = Selection_End();
    text_.Replace(from, to, with);
    // Only the new text is examined, which keeps appending cheap. The flag can therefore only turn
    // on here; Set_Text works it out afresh.
    mixed_script_ = mixed_script_ || !log_view::Line_Images::Plain_Script(with);
    // These positions count in the text after the edit.
    if (kept)
        text_.Select(kept->anchor, kept->caret);
    wanted_x_ = -1;
    if (from != to || !with.isEmpty())
        layout_->Note_Edit(from, to - from, int(with.size()));
    if (from != to)
        shaped_->Release_From(from);
    // A replacement is told as a removal followed by an insertion at the same place: "abc" at 5
    // replaced by "xy" gives a removal at 5, then an insertion at 5. The moves are told last,
    // since their positions refer to the new text.
    if (QAccessible::isActive()) {
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent e(this, from, removed);
            QAccessible::updateAccessibility(&e);
        }
        if (!with.isEmpty()) {
            QAccessibleTextInsertEvent e(this, from, with);
            QAccessible::updateAccessibility(&e);
        }
    }
    Tell_Moves(old_caret, old_from, old_to);
    Changed();
}

// Replaces the selection, if any; with empty text it deletes it, which is how Cut works.
void Log_View::Operator_Insert(const QString& text, Edit_Kind kind)
{
    Operator_Edit(Selection_Start(), Selection_End(), log_view::Log_Text::Normalised(text), kind);
}

void Log_View::Operator_Edit(int from, int to, const QString& with, Edit_Kind kind, bool joined, const Kept* kept)
{
    if (from == to && with.isEmpty())
        return;
    // Recorded before Replace, while the text to be removed can still be read.
    history_.Record(from, text_.Text().mid(from, to - from), with, kind, joined);
    Replace(from, to, with, kept);
}

// The operator's caret and anchor stay by the text they were by, as a text
// document's cursors do when another cursor edits: the removal pulls what
// lay in it to its start, the insertion pushes on what stands at its place
// or after it.
void Log_View::Edit_For_Operator(int from, int to, const QString& text)
{
    from = std::clamp(from, 0, Length());
    // from is clamped first, so the lower bound here cannot exceed the upper one.
    to = std::clamp(to, from, Length());
    const QString with = log_view::Log_Text::Normalised(text);
    const int added = int(with.size());
    // With from 5, to 8 and two characters added: 3 stays 3, 5 becomes 7, 6 is pulled to 5 and
    // pushed to 7, and 10 becomes 9.
    auto moved = [&](int p) {
        p = p <= from ? p : p < to ? from : p - (to - from);
        return p >= from ? p + added : p;
    };
    const Kept kept { moved(Anchor()), moved(Caret()) };
    Operator_Edit(from, to, with, Edit_Kind::Other, false, &kept);
}

// The caret ends after what the step puts back, with nothing selected. A
// step of several edits (a move) leaves it where the last edit was, moved
// along by the edits undone after it, as Qt's box does.
void Log_View::Undo()
{
    // Starts true to let the first edit through; after that each edit says whether the one before
    // it belongs to the same step.
    bool joined = true;
    int steps = 0;
    int caret = 0;
    while (joined && history_.Can_Undo()) {
        const auto e = history_.Take_Undo();
        // Undoing swaps the roles: what the edit inserted is now removed, and the other way round.
        const int removed = int(e.inserted.size()), added = int(e.removed.size());
        Replace(e.pos, e.pos + removed, e.removed);
        if (steps++ == 0) {
            caret = e.pos + added;
        } else {
            // Take "abc" moved from 2 to 10, recorded as a removal and then an insertion. Undoing
            // the insertion puts the caret at 10; undoing the removal puts three characters back
            // at 2, ahead of it, so it ends at 13.
            caret = caret <= e.pos ? caret : caret < e.pos + removed ? e.pos : caret - removed;
            if (caret >= e.pos)
                caret += added;
        }
        joined = e.joined;
    }
    if (steps > 1)
        Set_Caret(caret);
}

// Applies the edits of a step in their original order, going on while the next one is joined to
// it.
void Log_View::Redo()
{
    if (!history_.Can_Redo())
        return;
    do {
        const auto e = history_.Take_Redo();
        Replace(e.pos, e.pos + int(e.removed.size()), e.inserted);
    } while (history_.Redo_Joins());
}

void Log_View::Select(int anchor, int caret)
{
    const int old_caret = Caret(), old_from = Selection_Start(), old_to = Selection_End();
    text_.Select(anchor, caret);
    wanted_x_ = -1;
    Tell_Moves(old_caret, old_from, old_to);
    Changed();
}

// Takes the state from before the change and signals only what differs. If 4 to 7 was selected
// with the caret at 7, and the selection is dropped there, Selection_Changed(-1, -1) goes out but
// no Caret_Moved. A caret that moves with nothing selected before or after sends only Caret_Moved.
void Log_View::Tell_Moves(int old_caret, int old_from, int old_to)
{
    const bool had = old_from != old_to;
    const int from = Has_Selection() ? Selection_Start() : -1;
    const int to = Has_Selection() ? Selection_End() : -1;
    const bool selection_changed = had ? (from != old_from || to != old_to) : Has_Selection();
    if (selection_changed) {
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent e(this, from, to);
            e.setCursorPosition(Caret());
            QAccessible::updateAccessibility(&e);
        }
        emit Selection_Changed(from, to);
    }
    if (Caret() != old_caret) {
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent e(this, Caret());
            QAccessible::updateAccessibility(&e);
        }
        emit Caret_Moved(Caret());
    }
}

// Any position is accepted and brought into the text. Keeping the anchor extends the selection;
// otherwise it collapses at the caret.
void Log_View::Set_Caret(int pos, bool keep_anchor)
{
    pos = std::clamp(pos, 0, Length());
    Select(keep_anchor ? Anchor() : pos, pos);
}

void Log_View::Select_All() { Select(0, Length()); }

// Without a selection the clipboard keeps what it had.
void Log_View::Copy() const
{
    if (Has_Selection())
        log_view::clipboard::Copy(Selected_Text());
}

void Log_View::Cut()
{
    if (!Has_Selection())
        return;
    Copy();
    Operator_Insert(QString());
}

void Log_View::Paste()
{
    const QString text = log_view::clipboard::Text();
    // An empty clipboard must not reach Operator_Insert, which would delete the selection.
    if (!text.isEmpty())
        Operator_Insert(text);
}

void Log_View::Set_Alignment(Qt::Alignment alignment)
{
    // option_ and layout_ each hold the alignment, so both have to be told.
    option_.setAlignment(alignment);
    layout_->Set_Alignment(alignment);
    // Lines keep their breaks but not their places.
    shaped_->Clear();
    images_->Clear();
    Changed(false);
}

} // namespace platform::toolkit
