#pragma once
// The dialog "查找仪器": which port, baud rates, parities, stop bits and
// addresses to try, a start and a stop, the progress, and the list of what
// answered. It only shows and asks: the operator's side runs the search and
// decides what "使用" does.

#include <QDialog>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace platform::toolkit {

struct Find_Choice {
    int16_t port = 1;
    QList<int32_t> bauds;      // in the order offered
    QList<char> parities;      // 'n', 'e', 'o'
    QList<int> stop_bits;      // 1, 2
    int first_address = 1;
    int last_address = 247;
    bool stop_at_first = true;
    int latency_ms = 20;
};

class Find_Dialog : public QDialog {
    Q_OBJECT
public:
    // `bauds` are offered in their order; `choice` says what is ticked.
    Find_Dialog(QWidget* parent, const QList<int32_t>& bauds, const Find_Choice& choice);

    Find_Choice Choice() const;
    // While running only "停止" acts; the choices wait.
    void Set_Running(bool running);
    bool Running() const { return running_; }
    void Set_Progress(int64_t done, int64_t total, const QString& text);
    // A row of the list: 地址, 波特率, 校验, 停止位, 结果, 应答时间, 数值.
    // Only rows that are finds can be used.
    void Add_Row(const QStringList& cells, bool usable);
    void Clear_Rows();
    int Row_Count() const;
    // The selected usable row, or -1.
    int Selected_Row() const;
    void Select_Row(int row);

    // What the operator asks; none of them runs a nested event loop here.
    std::function<void()> Start;
    std::function<void()> Stop;
    std::function<void(int row)> Use;

    QPushButton* Start_Button() const { return start_; }
    QPushButton* Stop_Button() const { return stop_; }
    QPushButton* Use_Button() const { return use_; }
    QTableWidget* Table() const { return table_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* Status() const { return status_; }
    QComboBox* Port_Field() const { return port_; }
    QCheckBox* Baud_Box(int32_t baud) const;
    QCheckBox* Parity_Box(char parity) const;
    QCheckBox* Stop_Bits_Box(int bits) const;
    QSpinBox* First_Field() const { return first_; }
    QSpinBox* Last_Field() const { return last_; }

    // Closing stops a running search first.
    void reject() override;

private:
    void Update_Buttons();
    void Use_Selected();

    QComboBox* port_ = nullptr;
    QList<QPair<int32_t, QCheckBox*>> bauds_;
    QList<QPair<char, QCheckBox*>> parities_;
    QList<QPair<int, QCheckBox*>> stops_;
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
    QCheckBox* stop_at_first_ = nullptr;
    QSpinBox* latency_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* use_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QTableWidget* table_ = nullptr;
    QList<bool> usable_;
    QList<QWidget*> choices_;
    bool running_ = false;
};

} // namespace platform::toolkit
