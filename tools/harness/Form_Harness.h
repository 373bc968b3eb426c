#pragma once
// A started window on pseudo-terminals standing in for COM1 (and COM2), with
// every message box recorded and answered instead of shown. Shared by the
// tests' fixture, the benchmarks, the fuzzer and the tools; not bound to a
// test framework.

#include "operator/Form1.h"
#include "tools/harness/Pty.h"
#include "platform/toolkit/Toolkit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Form_Harness {
public:
    Form_Harness() = default;
    ~Form_Harness();
    Form_Harness(const Form_Harness&) = delete;
    Form_Harness& operator=(const Form_Harness&) = delete;

    // Maps COM1 (and COM2 with `with_com2`) to fresh pseudo-terminals, hooks
    // the boxes, then makes and starts the window. Throws std::runtime_error
    // when a pseudo-terminal cannot be had.
    void Open_Window(bool with_com2 = false);
    // The same with COM1 on a device of the caller's, e.g. a simulated
    // instrument's.
    void Open_Window_On(const std::string& com1_device);
    // The open button; returns whether the port is open.
    bool Open_Port();
    // For a benchmark: boxes are not kept but counted in `boxes_told`, the
    // first `shown` of them written to stderr under `who`.
    void Tell_Boxes(const char* who, int shown = 1000);
    int boxes_told = 0;

    // Open_Window() and Open_Port() for a benchmark or tool: a port that does
    // not open is told on stderr under `who`, and false returned.
    bool Open_Window_And_Port(const char* who);
    // Ends the window, then the hook and the mapping; the lines and the
    // recorded boxes stay.
    void Close_Window();

    std::unique_ptr<Pty> com1, com2;
    std::unique_ptr<Form1> form;
    std::vector<platform::toolkit::Msg_Request> boxes;
    // Left off where a run counts memory and boxes may come by the thousand.
    bool record_boxes = true;
    std::function<void(const platform::toolkit::Msg_Request&)> on_box;
    platform::toolkit::Msg_Answer answer = platform::toolkit::Msg_Answer::OK;

private:
    void Hook_And_Start();
    bool hooked_ = false;
};
