#pragma once
// A started window on two pseudo-terminals standing in for COM1 and COM2,
// with every message box recorded and answered instead of shown.

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Pump.h"

#include <gtest/gtest.h>

#include <vector>

// The six request fields as the operator types them (hexadecimal); the
// defaults are the window's own.
struct Fields {
    const char* unit = "3";
    const char* function = "3";
    const char* reg_hi = "0";
    const char* reg_lo = "10";
    const char* count_hi = "0";
    const char* count_lo = "2";
};

class Form_Fixture : public ::testing::Test, protected Form_Harness {
protected:
    void SetUp() override { Open_Window(true); }
    void TearDown() override { Close_Window(); }

    // Opens COM1 with the open button and checks it worked.
    void Open_Port()
    {
        ASSERT_TRUE(Form_Harness::Open_Port()) << (boxes.empty() ? "" : boxes.back().text.toStdString());
    }

    // Types the fields into Text6, Text2, Text7, Text8, Text9 and Text10.
    void Fill(const Fields& f)
    {
        form->Text6.Set_Text(QString::fromUtf8(f.unit));
        form->Text2.Set_Text(QString::fromUtf8(f.function));
        form->Text7.Set_Text(QString::fromUtf8(f.reg_hi));
        form->Text8.Set_Text(QString::fromUtf8(f.reg_lo));
        form->Text9.Set_Text(QString::fromUtf8(f.count_hi));
        form->Text10.Set_Text(QString::fromUtf8(f.count_lo));
    }

    std::vector<QString> Box_Texts() const
    {
        std::vector<QString> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }
};
