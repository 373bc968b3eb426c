// Preloaded into the installed Kelmora, this plays the operator: it opens
// the port, sends once, waits for the whole reply, prints the reading, the
// library file that converted it and a font that has the open button's
// glyphs, and closes the window. The program
// itself takes no options and prints nothing, so it is driven from inside
// through its widgets, as an operator would drive it, and left unchanged.
// Any message box is printed and ends the run.
#include "tools/harness/Operator_Tick.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void Report(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

QString Loaded_Tindral()
{
    std::string found;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        // The loader maps the file it checked by its open descriptor.
        if (name.compare(0, 14, "/proc/self/fd/") == 0) {
            char target[4096];
            const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
            name = n > 0 ? std::string(target, std::size_t(n)) : std::string();
        }
        const std::string file = "/libTindral.so";
        if (name.size() > file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0)
            *static_cast<std::string*>(out) = name;
        return 0;
    }, &found);
    return QString::fromStdString(found);
}

// The first font Qt offers for Simplified Chinese that has every glyph of
// `text`, or nothing: without one the captions are drawn as boxes.
QString Font_With_Glyphs(const QString& text)
{
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        const QFontMetrics metrics{QFont(family)};
        bool all = true;
        for (const char32_t c : text.toUcs4())
            all = all && metrics.inFontUcs4(c);
        if (all)
            return family;
    }
    return {};
}

// Unit, function, byte count, data, CRC low and high.
bool Reply_Complete(const QString& hex_log)
{
    const QStringList bytes = hex_log.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return bytes.size() >= 3 && bytes.size() >= 5 + bytes[2].toInt(nullptr, 16);
}

class Operator : public Operator_Tick {
public:
    using Operator_Tick::Operator_Tick;

private:
    void Tick() override
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            Report("box", box ? box->text() : modal->windowTitle());
            _exit(3);
        }
        QWidget* const window = Shown_Form1();
        if (!window)
            return;
        switch (step_) {
        case Step::Open:
            window->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            step_ = Step::Send;
            return;
        case Step::Send:
            window->findChild<QPushButton*>(QStringLiteral("Command7"))->click();
            step_ = Step::Read;
            return;
        case Step::Read:
            break;
        case Step::Done:
            return;
        }
        if (!Reply_Complete(window->findChild<QWidget*>(QStringLiteral("Text1"))->property("plainText").toString()))
            return;
        // A tick can run inside the receive handler's event processing,
        // after the log and before the readings; the value counts once two
        // ticks agree, the later of which has run outside that handler.
        const QString value = window->findChild<QLineEdit*>(QStringLiteral("Text13"))->text();
        if (value == value_) {
            ++agreed_;
        } else {
            value_ = value;
            agreed_ = 1;
        }
        if (agreed_ < 2)
            return;
        Report("Text13", value);
        Report("Tindral", Loaded_Tindral());
        Report("zh_font", Font_With_Glyphs(window->findChild<QPushButton*>(QStringLiteral("Command1"))->text()));
        step_ = Step::Done;
        window->close();
    }

    enum class Step { Open, Send, Read, Done };
    Step step_ = Step::Open;
    QString value_;
    int agreed_ = 0;
};

void Start_Operator() { new Operator(QCoreApplication::instance()); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start_Operator)
