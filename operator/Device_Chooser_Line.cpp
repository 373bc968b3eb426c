// The chooser's rows for a port's line: parity and stop bits, reconnect
// and echo suppression, kept in the settings file beside the device.
#include "operator/Device_Chooser.h"
#include "operator/Strings.h"
#include "platform/comm/Port_Options.h"

namespace comm = platform::comm;
namespace tk = platform::toolkit;

namespace {

const char* const Suffixes[Device_Chooser::Line_Rows] = { comm::Parity_Suffix, comm::Stop_Bits_Suffix,
                                                          comm::Reconnect_Suffix, comm::Echo_Suffix };

// The file's word for a row as the row shows it: a word that means nothing
// shows as the default.
QString Shown_Word(int which, const QByteArray& in_file)
{
    const QString word = QString::fromUtf8(in_file);
    switch (which) {
    case Device_Chooser::Parity_Row:
        return comm::Parity_Name(comm::Parse_Parity_Name(word).value_or(QSerialPort::NoParity));
    case Device_Chooser::Stop_Bits_Row:
        return comm::Stop_Bits_Name(comm::Parse_Stop_Bits_Name(word).value_or(QSerialPort::OneStop));
    default: return comm::Switch_Text(comm::Parse_Switch(word).value_or(false));
    }
}

// Said under a row whose value the file does not decide now.
QString Over_Note(int16_t port, int which)
{
    const char* suffix = Suffixes[which];
    switch (comm::Source_Of_Option(port, suffix)) {
    case comm::Option_Source::Run: return strings::Chooser_Line_Over_Run;
    case comm::Option_Source::Command_Line: {
        QString option = QStringLiteral("--com%1-%2").arg(port).arg(QString::fromLatin1(suffix).toLower());
        return strings::Chooser_Line_Over_Command_Line.arg(option.replace(QLatin1Char('_'), QLatin1Char('-')));
    }
    case comm::Option_Source::Environment:
        return strings::Chooser_Line_Over_Environment.arg(QString::fromLatin1(comm::Option_Variable(port, suffix)));
    default: return {};
    }
}

} // namespace

void Device_Chooser::Add_Line_Rows(Port& p, const comm::Settings_Read& file)
{
    const QString port = QStringLiteral("COM%1").arg(p.port);
    for (int which = 0; which < Line_Rows; ++which) {
        tk::Choice_Row row;
        const QByteArray key = comm::Option_Key(p.port, Suffixes[which]).toLatin1();
        row.name = key.constData();
        switch (which) {
        case Parity_Row:
            row.kind = tk::Choice_Kind::Fixed_List;
            row.caption = strings::Chooser_Parity_Label.arg(port);
            row.accessible_name = strings::Chooser_Parity_Name.arg(port);
            row.items = { { QStringLiteral("none"), strings::Chooser_Parity_None, {} },
                          { QStringLiteral("even"), strings::Chooser_Parity_Even, {} },
                          { QStringLiteral("odd"), strings::Chooser_Parity_Odd, {} } };
            break;
        case Stop_Bits_Row:
            row.kind = tk::Choice_Kind::Fixed_List;
            row.caption = strings::Chooser_Stop_Bits_Label.arg(port);
            row.accessible_name = strings::Chooser_Stop_Bits_Name.arg(port);
            row.items = { { QStringLiteral("1"), strings::Chooser_Stop_Bits_One, {} },
                          { QStringLiteral("2"), strings::Chooser_Stop_Bits_Two, {} } };
            break;
        case Reconnect_Row:
            row.kind = tk::Choice_Kind::Check;
            row.caption = strings::Chooser_Reconnect;
            row.accessible_name = strings::Chooser_Reconnect_Name.arg(port);
            break;
        default:
            row.kind = tk::Choice_Kind::Check;
            row.caption = strings::Chooser_Echo;
            row.accessible_name = strings::Chooser_Echo_Name.arg(port);
            break;
        }
        row.notes = 1;
        p.line[which] = dialog_->Add_Row(row);
        dialog_->Set_Note(p.line[which], 0, Over_Note(p.port, which));
        const QString shown = Shown_Word(which, file.values.value(key));
        if (row.kind == tk::Choice_Kind::Check)
            dialog_->Set_Checked(p.line[which], shown == comm::Switch_Text(true));
        else
            dialog_->Set_Value(p.line[which], shown);
        Track(p.line[which], key);
    }
}
