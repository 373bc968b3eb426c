/*
 * Runs a Form1 with its ports redirected through environment variables and its message boxes
 * answered by a hook. The opening methods set the variables before Hook_And_Start installs the
 * hook and starts the form; Close_Window takes it all down again. The environment belongs to the
 * whole process, so harnesses open at the same time would overwrite each other's ports.
 */
#include "tools/harness/Form_Harness.h"

#include <QByteArray>

#include <cstdio>

namespace tk = platform::toolkit;

Form_Harness::~Form_Harness() { Close_Window(); }

void Form_Harness::Open_Window(bool with_com2)
{
    com1 = std::make_unique<Pty>();
    if (with_com2)
        com2 = std::make_unique<Pty>();
    qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
    if (com2)
        qputenv("KELMORA_COM2", QByteArray::fromStdString(com2->Slave_Path()));
    Hook_And_Start();
}

void Form_Harness::Open_Window_On(const std::string& com1_device)
{
    qputenv("KELMORA_COM1", QByteArray::fromStdString(com1_device));
    Hook_And_Start();
}

void Form_Harness::Hook_And_Start()
{
    // Set first, so that Close_Window still removes the hook, which captures `this`, if making or
    // starting the form throws.
    hooked_ = true;
    tk::Set_MsgBox_Hook([this](const tk::Msg_Request& r) {
        if (record_boxes)
            boxes.push_back(r);
        if (on_box)
            on_box(r);
        return answer;
    });
    form = std::make_unique<Form1>();
    form->Start();
}

bool Form_Harness::Open_Port()
{
    form->Command1_Click();
    return form->MSComm1.PortOpen();
}

void Form_Harness::Tell_Boxes(const char* who, int shown)
{
    record_boxes = false;
    on_box = [this, who, shown](const tk::Msg_Request& r) {
        // Counts each box, printed or not.
        if (boxes_told++ < shown)
            std::fprintf(stderr, "%s: box answered: %s\n", who, qPrintable(r.text));
    };
}

bool Form_Harness::Open_Window_And_Port(const char* who)
{
    Open_Window();
    if (Open_Port())
        return true;
    std::fprintf(stderr, "%s: could not open %s\n", who, com1->Slave_Path().c_str());
    return false;
}

void Form_Harness::Close_Window()
{
    if (!hooked_)
        return;
    hooked_ = false;
    // The form goes while the hook still stands, so a box raised during its destruction is still
    // answered.
    form.reset();
    tk::Set_MsgBox_Hook({});
    qunsetenv("KELMORA_COM1");
    qunsetenv("KELMORA_COM2");
}
