#include "toolkit/log_view/Log_Accessible.h"
#include "toolkit/Log_View.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace platform::toolkit::log_view {

namespace {

class Log_Accessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit Log_Accessible(Log_View* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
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
        if (index == 0)
            View()->Set_Caret(View()->Caret());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index != 0)
            return;
        View()->Set_Caret(start);
        View()->Set_Caret(end, true);
    }
    int cursorPosition() const override { return View()->Caret(); }
    void setCursorPosition(int position) override { View()->Set_Caret(position); }
    QString text(int start, int end) const override
    {
        const int n = View()->Length();
        start = std::clamp(start, 0, n);
        end = end < 0 ? n : std::clamp(end, start, n);
        return View()->Text().mid(start, end - start);
    }
    int characterCount() const override { return View()->Length(); }
    QRect characterRect(int offset) const override
    {
        QRect r = View()->Position_Rect(offset);
        const QRect next = View()->Position_Rect(offset + 1);
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
        return QRect(View()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return View()->Position_At_Point(View()->viewport()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { View()->Set_Caret(start); }
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return QString();
    }

private:
    Log_View* View() const { return static_cast<Log_View*>(widget()); }
};

QAccessibleInterface* Factory(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String("platform::toolkit::Log_View") && object && object->isWidgetType())
        return new Log_Accessible(static_cast<Log_View*>(object));
    return nullptr;
}

} // namespace

void Install_Accessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

} // namespace platform::toolkit::log_view
