#pragma once
// A started window on two pseudo-terminals standing in for COM1 and COM2,
// with every message box recorded and answered instead of shown.

#include "Form1.h"
#include "Pty.h"
#include "Pump.h"
#include "toolkit/Toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class Form_Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        com1 = std::make_unique<Pty>();
        com2 = std::make_unique<Pty>();
        qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
        qputenv("KELMORA_COM2", QByteArray::fromStdString(com2->Slave_Path()));
        platform::toolkit::Set_MsgBox_Hook([this](const platform::toolkit::Msg_Request& r) {
            boxes.push_back(r);
            if (on_box)
                on_box(r);
            return answer;
        });
        form = std::make_unique<Form1>();
        form->Start();
    }

    void TearDown() override
    {
        form.reset();
        platform::toolkit::Set_MsgBox_Hook({});
        qunsetenv("KELMORA_COM1");
        qunsetenv("KELMORA_COM2");
    }

    // Opens COM1 with the open button and checks it worked.
    void Open_Port()
    {
        form->Command1_Click();
        ASSERT_TRUE(form->MSComm1.PortOpen()) << (boxes.empty() ? "" : boxes.back().text.toStdString());
    }

    std::vector<QString> Box_Texts() const
    {
        std::vector<QString> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }

    std::unique_ptr<Pty> com1, com2;
    std::unique_ptr<Form1> form;
    std::vector<platform::toolkit::Msg_Request> boxes;
    std::function<void(const platform::toolkit::Msg_Request&)> on_box;
    platform::toolkit::Msg_Answer answer = platform::toolkit::Msg_Answer::OK;
};
