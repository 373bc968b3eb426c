// The receive handler of a real window, fed through a pseudo-terminal: the
// input is a script of byte chunks arriving in any sizes, sends between and
// within them, auto-send check box clicks, clearing the logs and changes of
// the start register.
#include "tools/harness/Form_Harness.h"
#include "tools/harness/Pump.h"
#include "platform/text/Text.h"

#include <QApplication>
#include <QCheckBox>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr int Buf_Size = Recv_Buf_Last + 1;
// A generous failure limit for bytes to come through, never a speed goal.
constexpr int Deadline_Ms = 5000;

Form1* form = nullptr;
Pty* line = nullptr;

[[noreturn]] void Fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

void Wait_For(const std::function<bool()>& done, const char* what)
{
    if (!Pump_Until(done, Deadline_Ms))
        Fail("gave up waiting: %s", what);
}

// The line is full now and then: Pty::Write lets the program read some.
void Write_Line(const uint8_t* p, size_t n)
{
    line->Write(QByteArray(reinterpret_cast<const char*>(p), qsizetype(n)));
}

// Reads the request a send put on the line: exactly eight bytes.
void Expect_Frame()
{
    const QByteArray frame = line->Read_Exactly(8, Deadline_Ms);
    if (frame.size() < 8)
        Fail("gave up waiting: the request frame");
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const qsizetype extra = line->Read_Available().size();
    if (frame.size() != 8 || extra > 0)
        Fail("a send wrote %zu bytes", size_t(frame.size() + extra));
}

// The bytes since the last send, as the handler must have stored them.
struct Model {
    uint8_t buf[Buf_Size] = {};
    int len = 0;
    int con = 0;
};

void Check_State(const Model& m, const char* after)
{
    if (form->recv_len < 0 || form->recv_len > Buf_Size)
        Fail("after %s: recv_len %d", after, form->recv_len);
    if (form->con_sign < 0 || form->con_sign > form->recv_len)
        Fail("after %s: con_sign %d, recv_len %d", after, form->con_sign, form->recv_len);
    if (form->recv_len != m.len || form->con_sign != m.con)
        Fail("after %s: recv_len %d con_sign %d, expected %d and %d", after, form->recv_len,
             form->con_sign, m.len, m.con);
    if (std::memcmp(form->recv_buf, m.buf, size_t(m.len)) != 0)
        Fail("after %s: stored bytes differ from the bytes received", after);
    if (!form->indata.isEmpty())
        Fail("after %s: indata not emptied", after);
}

void Send(Model& m, bool by_timer)
{
    if (by_timer)
        form->Timer3_Timer();
    else
        form->Command7_Click();
    m.len = 0;
    m.con = 0;
    Expect_Frame();
}

QString Hex_Of(const uint8_t* bytes, size_t n)
{
    QString hex;
    for (size_t i = 0; i < n; ++i) {
        hex += platform::text::Byte_To_Hex(bytes[i]);
        hex += QLatin1Char(' ');
    }
    return hex;
}

void Deliver(Model& m, const uint8_t* bytes, size_t n)
{
    const QString hex = Hex_Of(bytes, n);
    for (size_t i = 0; i < n && m.len < Buf_Size; ++i) {
        m.buf[m.len++] = bytes[i];
        ++m.con;
    }
    const int before = form->Text1.Length();
    const bool caret_at_end = form->Text1.SelStart() == before;
    Write_Line(bytes, n);
    Wait_For([&] { return form->Text1.Length() >= before + hex.size(); }, "the hex log of a chunk");
    if (form->Text1.Length() != before + hex.size())
        Fail("hex log grew by %d characters for %zu bytes", form->Text1.Length() - before, n);
    // The pieces of one chunk may come as several events; at the end they
    // follow one another exactly.
    if (caret_at_end && !form->Text1.Text().endsWith(hex))
        Fail("hex log does not end with the chunk's bytes");
    // The status tick would cut a long log within its period; without it
    // every insertion lays out an ever longer line.
    if (form->Text1.Length() > Hex_Log_Limit)
        form->Timer1_Timer();
}

// A send while a chunk is still coming in, as an automatic send can come
// during the handler's yield: afterwards the buffer holds exactly the part
// of the chunk that came after the send, up to the buffer's size.
void Deliver_With_Send(Model& m, const uint8_t* bytes, size_t n, int passes)
{
    const int grown = form->Text1.Length() + int(Hex_Of(bytes, n).size());
    Write_Line(bytes, n);
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    form->Command7_Click();
    Expect_Frame();
    Wait_For([&] { return form->Text1.Length() >= grown; }, "the hex log of a chunk");
    if (form->Text1.Length() != grown)
        Fail("hex log grew by %d characters too many", form->Text1.Length() - grown);

    const size_t len = size_t(form->recv_len);
    if (len > size_t(Buf_Size) || len > n || form->con_sign != form->recv_len)
        Fail("after a send within a chunk of %zu: recv_len %d con_sign %d", n, form->recv_len, form->con_sign);
    bool found = false;
    if (len < size_t(Buf_Size)) {
        found = std::memcmp(form->recv_buf, bytes + (n - len), len) == 0;
    } else {
        for (size_t p = 0; p + len <= n && !found; ++p)
            found = std::memcmp(form->recv_buf, bytes + p, len) == 0;
    }
    if (!found)
        Fail("after a send within a chunk of %zu: the %zu stored bytes are not the chunk's bytes after the send", n, len);
    m.len = int(len);
    m.con = int(len);
    std::memcpy(m.buf, form->recv_buf, len);
    if (form->Text1.Length() > Hex_Log_Limit)
        form->Timer1_Timer();
}

// Reads the script: one operation per byte, its arguments after it.
class Script {
public:
    Script(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool More() const { return p_ < end_; }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    // Chunk bytes come from the input; once it runs out, from a fixed walk.
    void Bytes(uint8_t* out, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = p_ < end_ ? *p_++ : uint8_t(i * 31 + 7);
    }
    // A long chunk repeats a short pattern from the input, so that the
    // script can go on after it.
    void Pattern(uint8_t* out, size_t n, size_t period)
    {
        Bytes(out, std::min(n, period));
        for (size_t i = period; i < n; ++i)
            out[i] = out[i % period];
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    Default_To_Offscreen();
    static int qt_argc = 1;
    static char* qt_argv[] = { (*argv)[0], nullptr };
    static QApplication app(qt_argc, qt_argv);

    // Kept for the whole run: the line never hangs up between opens.
    // Rejection and overflow boxes are answered at once.
    static Form_Harness& harness = *new Form_Harness;
    harness.record_boxes = false;
    harness.Open_Window();
    form = harness.form.get();
    line = harness.com1.get();
    // The status tick runs only where the script asks for it, so the hex
    // log is never cut behind the script's back.
    form->Timer1.Set_Enabled(false);
    // Painting the offscreen window costs far more than the handler itself
    // and is not under test here.
    form->setUpdatesEnabled(false);
    if (!harness.Open_Port())
        Fail("could not open %s", line->Slave_Path().c_str());
    // The window lives until the process ends; libFuzzer ends it with exit(),
    // and a port left open leaves its lock file behind for the next user.
    std::atexit([] {
        if (form)
            (void)form->MSComm1.Set_PortOpen(false);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input starts from the same window state.
    if (form->Check4.Value() != 0)
        form->Check4.Widget()->click();
    form->Text7.Set_Text(QStringLiteral("0"));
    form->Text8.Set_Text(QStringLiteral("10"));
    form->Command9_Click();
    std::memset(form->recv_buf, 0, sizeof form->recv_buf);
    Model m;
    Send(m, false);
    Check_State(m, "the first send");

    Script s(data, size);
    static uint8_t chunk[4096];
    while (s.More()) {
        const uint8_t op = s.Byte();
        switch (op % 9) {
        case 0:
        case 1:
        case 2:
        case 8: {
            // Mostly short chunks; a marker asks for a long one.
            size_t n = s.Byte();
            if (n >= 0xF0) {
                n = 256 + size_t(s.Byte()) * 8;
                s.Pattern(chunk, n, 1 + s.Byte() % 16);
            } else {
                n = n == 0 ? 1 : n;
                s.Bytes(chunk, n);
            }
            if (op % 9 == 8)
                Deliver_With_Send(m, chunk, n, s.Byte() % 4);
            else
                Deliver(m, chunk, n);
            Check_State(m, "a chunk");
            break;
        }
        case 3:
            Send(m, false);
            Check_State(m, "a send");
            break;
        case 4:
            form->Check4.Widget()->click();
            // Ticks come from the script, not from the clock.
            form->Timer3.Set_Enabled(false);
            m.con = 0;
            Check_State(m, "a click on the check box");
            break;
        case 5:
            Send(m, true);
            Check_State(m, "an automatic send");
            break;
        case 6:
            if (s.Byte() & 1)
                form->Command9_Click();
            else
                form->clearwin_Click();
            Check_State(m, "clearing the logs");
            break;
        case 7: {
            const bool flow = s.Byte() & 1;
            form->Text7.Set_Text(flow ? QStringLiteral("01") : QStringLiteral("0"));
            form->Text8.Set_Text(flow ? QStringLiteral("50") : QStringLiteral("10"));
            break;
        }
        }
    }
    return 0;
}
