#pragma once
// A started window on two pseudo-terminals standing in for COM1 and COM2,
// with every message box recorded and answered instead of shown.

#include "Form_Harness.h"
#include "Pump.h"

#include <gtest/gtest.h>

#include <vector>

class Form_Fixture : public ::testing::Test, protected Form_Harness {
protected:
    void SetUp() override { Open_Window(true); }
    void TearDown() override { Close_Window(); }

    // Opens COM1 with the open button and checks it worked.
    void Open_Port()
    {
        ASSERT_TRUE(Form_Harness::Open_Port()) << (boxes.empty() ? "" : boxes.back().text.toStdString());
    }

    std::vector<QString> Box_Texts() const
    {
        std::vector<QString> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }
};
