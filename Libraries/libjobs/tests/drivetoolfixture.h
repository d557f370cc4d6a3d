#pragma once
// The developer tool on the computer's library in Library/ and one drive,
// Drives/USB, of a temporary folder; the test fills them beforehand.

#include "toolrun.h"

#include "librarian/facade/librarian.h"

#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace libjobstest
{

class UsbToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(folder.path()).mkpath(QStringLiteral("Library"));
        QDir(folder.path()).mkpath(QStringLiteral("Drives/USB"));
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    // Both libraries, made when missing; closed again once dropped.
    std::shared_ptr<librarian::Librarian> openLibraries() const
    {
        auto librarian = std::make_shared<librarian::Librarian>();
        EXPECT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
        EXPECT_TRUE(librarian->findOrCreateDeviceForPath(usb().toStdString(), true));
        return librarian;
    }

    QString usb() const { return folder.file("Drives/USB"); }
    ToolRun run(const QStringList& arguments) const { return runTool(folder, arguments); }

    testsupport::TempFolder folder;
};

} // namespace libjobstest
