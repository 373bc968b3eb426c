#pragma once
// The operator's edits, for undo and redo. Runs of typing, of Backspace or
// of Delete merge into one step, as in any text box.

#include <QString>

#include <vector>

namespace platform::toolkit::log_view {

class Edit_History {
public:
    enum class Kind { Typing, Backspace, Forward_Delete, Other };
    // At pos, `removed` became `inserted`; `joined`: undone and redone
    // together with the edit before it (the two halves of a move).
    struct Edit {
        int pos;
        QString removed;
        QString inserted;
        Kind kind;
        bool joined = false;
    };

    // An edit about to be made; the redo steps end.
    void Record(int pos, const QString& removed, const QString& inserted, Kind kind, bool joined = false);
    void Clear();
    bool Can_Undo() const { return !done_.empty(); }
    bool Can_Redo() const { return !undone_.empty(); }
    // The step to take back (or to make again), moved to the other side.
    Edit Take_Undo();
    Edit Take_Redo();
    // Whether the next step to redo goes with the one just redone.
    bool Redo_Joins() const { return !undone_.empty() && undone_.back().joined; }

private:
    std::vector<Edit> done_;
    std::vector<Edit> undone_;
};

} // namespace platform::toolkit::log_view
