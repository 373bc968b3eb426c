#pragma once
// What the program sets up on its QApplication before the window is made;
// shared with the tests that check it on a real display.

void Setup_Application();
