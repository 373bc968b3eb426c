// Reads the test reports of one run, CTest's JUnit file or GoogleTest's own
// XML, and prints one line per test for scripts/test.sh to add up:
//
//   pass<TAB>name
//   fail<TAB>name
//   skip<TAB>name<TAB>reason
//
// A skipped test's reason is what its output gives for it: GoogleTest's
// message (the line after "Skipped"), a script's "SKIPPED: ...", a check's
// "...: not run".
//
//   kelmora_tally REPORT.xml...
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// One testcase element gathered by Tally and turned into a line by Print. The status words differ
// between the two report kinds, so gtest decides how Print reads them.
struct Test_Case {
    QString name;
    QString status;     // CTest: run, fail, disabled, notrun; GoogleTest: result
    // Print looks at this for GoogleTest cases; a CTest case is judged by status alone.
    bool failure = false;
    bool gtest = false;
    QString message;    // <skipped message="...">
    QString output;     // <system-out>
};

// Tabs separate the fields of a printed line and a newline ends it, so either one inside a reason
// would break the line for its reader.
QString One_Line(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return s.trimmed();
}

// Scans from the top and returns at the first line that matches a known form. An empty result
// tells Print to fall back on the skipped message.
QString Reason_From_Output(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString l = lines[i].trimmed();
        // Blank lines after the marker are passed over: "a.cpp:12: Skipped", "", "no port" gives
        // "no port". If nothing but blanks follows, the outer scan simply goes on.
        if (l.endsWith(QLatin1String(": Skipped"))) {
            for (qsizetype j = i + 1; j < lines.size(); ++j)
                if (!lines[j].trimmed().isEmpty())
                    return lines[j].trimmed();
        }
        // The prefix is nine characters long, hence mid(9). Trimming has already removed a
        // trailing blank, so a bare "SKIPPED: " no longer matches.
        if (l.startsWith(QLatin1String("SKIPPED: ")))
            return l.mid(9);
        if (l.endsWith(QLatin1String(": not run")))
            return l;
    }
    return {};
}

void Print(const Test_Case& t)
{
    QString line;
    // GoogleTest marks a failed case "completed" just like a passed one, so the failure flag has
    // to be tested before the result. Its skip message starts with the source position, so the
    // last line is taken: "a.cpp:12", "no port" gives "no port".
    if (t.gtest) {
        if (t.failure)
            line = QStringLiteral("fail\t") + t.name;
        else if (t.status == QLatin1String("skipped"))
            line = QStringLiteral("skip\t") + t.name + QLatin1Char('\t')
                + (t.message.trimmed().isEmpty() ? QStringLiteral("no reason given")
                                                 : One_Line(t.message.trimmed().split(QLatin1Char('\n')).last()));
        else if (t.status == QLatin1String("suppressed"))
            line = QStringLiteral("skip\t") + t.name + QStringLiteral("\tdisabled");
        else
            line = QStringLiteral("pass\t") + t.name;
    } else if (t.status == QLatin1String("run")) {
        line = QStringLiteral("pass\t") + t.name;
    } else if (t.status == QLatin1String("fail")) {
        line = QStringLiteral("fail\t") + t.name;
    } else if (t.status == QLatin1String("disabled")) {
        line = QStringLiteral("skip\t") + t.name + QStringLiteral("\tdisabled");
    } else {
        // Reached by notrun and also by an unknown or missing status, so such a case is counted as
        // a skip and not as a pass.
        QString reason = Reason_From_Output(t.output);
        if (reason.isEmpty())
            reason = t.message.isEmpty() ? QStringLiteral("no reason given") : t.message;
        line = QStringLiteral("skip\t") + t.name + QLatin1Char('\t') + One_Line(reason);
    }
    std::printf("%s\n", line.toUtf8().constData());
}

// False when the file cannot be read as a report.
bool Tally(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    bool gtest = false;
    Test_Case current;
    // Keeps children found outside a testcase, such as a suite's own system-out, from being
    // written into the previous record.
    bool in_case = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const auto a = xml.attributes();
            if (name == QLatin1String("testsuites")) {
                // GoogleTest's report; CTest's starts with one <testsuite>.
                gtest = true;
            } else if (name == QLatin1String("testcase")) {
                // Starts from a blank record so that a failure, message or output of the case
                // before does not carry over.
                current = Test_Case();
                current.gtest = gtest;
                current.name = gtest ? a.value(QLatin1String("classname")).toString() + QLatin1Char('.') + a.value(QLatin1String("name")).toString()
                                     : a.value(QLatin1String("name")).toString();
                current.status = gtest ? a.value(QLatin1String("result")).toString()
                                       : a.value(QLatin1String("status")).toString();
                in_case = true;
            } else if (in_case && name == QLatin1String("failure")) {
                current.failure = true;
            } else if (in_case && name == QLatin1String("skipped")) {
                current.message = a.value(QLatin1String("message")).toString();
            } else if (in_case && name == QLatin1String("system-out")) {
                // Reads up to and including the closing system-out tag, so the loop goes on behind
                // it. Nested elements add their text instead of raising an error.
                current.output = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("testcase") && in_case) {
            // Printed at the end tag because failure, skipped and system-out come after the start
            // tag. Lines already printed stay even if a later parse error makes Tally return
            // false.
            Print(current);
            in_case = false;
        }
    }
    // Malformed or cut-off XML ends the loop through atEnd, so the error has to be asked for here.
    return !xml.hasError();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelmora_tally REPORT.xml...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // An unreadable report does not stop the others from being tallied; it turns the exit code
        // to 1, while 2 is kept for wrong usage.
        if (!Tally(QFile::decodeName(argv[i]))) {
            std::fprintf(stderr, "kelmora_tally: cannot read %s as a test report\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
