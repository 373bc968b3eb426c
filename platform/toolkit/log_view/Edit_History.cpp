/*
 * Keeps edits on two stacks: recording adds to the undo side or grows its top entry and empties
 * the redo side, while taking a step moves it across and returns a copy.
 */
#include "platform/toolkit/log_view/Edit_History.h"

#include <utility>

namespace platform::toolkit::log_view {

void Edit_History::Record(int pos, const QString& removed, const QString& inserted, Kind kind, bool joined)
{
    undone_.clear();
    Edit* last = joined || done_.empty() || done_.back().kind != kind ? nullptr : &done_.back();
    const int to = pos + int(removed.size());
    if (last && kind == Kind::Typing && removed.isEmpty() && pos == last->pos + int(last->inserted.size())) {
        last->inserted += inserted;
    } else if (last && kind == Kind::Backspace && inserted.isEmpty() && to == last->pos) {
        // Backspace eats leftwards, so the start moves back and the text goes in front: in "abc",
        // removing "c" at 2 and then "b" at 1 leaves "bc" at 1.
        last->pos = pos;
        last->removed.prepend(removed);
    } else if (last && kind == Kind::Forward_Delete && inserted.isEmpty() && pos == last->pos) {
        last->removed += removed;
    } else {
        done_.push_back({ pos, removed, inserted, kind, joined });
    }
}

void Edit_History::Clear()
{
    done_.clear();
    undone_.clear();
}

Edit_History::Edit Edit_History::Take_Undo()
{
    // The stack must not be empty here: callers ask Can_Undo first.
    Edit e = std::move(done_.back());
    done_.pop_back();
    undone_.push_back(e);
    return e;
}

Edit_History::Edit Edit_History::Take_Redo()
{
    Edit e = std::move(undone_.back());
    undone_.pop_back();
    done_.push_back(e);
    return e;
}

} // namespace platform::toolkit::log_view
