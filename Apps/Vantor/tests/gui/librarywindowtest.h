#pragma once
// The fixture of the tests that drive the whole program's window on a
// generated and analysed library (skipped without xdotool).

#include "browserlibrary.h"
#include "drivenwindow.h"

#include <memory>

namespace guitest
{

class LibraryWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DrivenWindow::canDrive())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        library = std::make_unique<BrowserLibrary>(home);
    }

    shelltest::TestHome home;
    std::unique_ptr<BrowserLibrary> library;
};

} // namespace guitest
