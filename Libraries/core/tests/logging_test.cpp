#include "testsupport/logcapture.h"
#include "ulvo/logging.h"

// Categories of other areas, checked here because core defines the family.
Q_DECLARE_LOGGING_CATEGORY(log_vantor_gui)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_crash_report)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_jobcontroller_idempotent)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_controller_rekordbox_import_job)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_playcuecontrol)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_engine_playstatemachine)
Q_DECLARE_LOGGING_CATEGORY(log_vantor_chrono_ui_frametoframetimes)

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

TEST(Logging, AccessorsReturnOneObjectWithTheirName)
{
    EXPECT_EQ(&log_vantor(), &log_vantor());
    EXPECT_STREQ(log_vantor().categoryName(), "ulvo.vantor");
    EXPECT_STREQ(log_vantor_jobcontroller_idempotent().categoryName(), "ulvo.vantor.jobcontroller.idempontent");
    EXPECT_STREQ(
        log_vantor_controller_rekordbox_import_job().categoryName(), "ulvo.vantor.jobcontroller.rekordboximport");
    EXPECT_STREQ(log_vantor_engine_playcuecontrol().categoryName(), "ulvo.vantor.engine.playcue");
    EXPECT_STREQ(log_vantor_engine_playstatemachine().categoryName(), "ulvo.vantor.engine.playstatemachine");
    EXPECT_STREQ(log_thread().categoryName(), "ulvo.thread");
    EXPECT_EQ(ulvo::vantorLoggingCategories().size(), 35u);
}

TEST(Logging, StartLevels)
{
    EXPECT_FALSE(log_vantor_gui().isDebugEnabled());
    EXPECT_FALSE(log_vantor_gui().isInfoEnabled());
    EXPECT_TRUE(log_vantor_gui().isWarningEnabled());
    EXPECT_TRUE(log_vantor_gui().isCriticalEnabled());
    EXPECT_TRUE(log_vantor_crash_report().isDebugEnabled());
    EXPECT_TRUE(log_vantor_chrono_ui_frametoframetimes().isInfoEnabled());
    EXPECT_FALSE(log_vantor_chrono_ui_frametoframetimes().isDebugEnabled());
    EXPECT_FALSE(log_thread().isInfoEnabled());
}

TEST(Logging, AnnouncementLogsInitToCategoriesWithDebugOn)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.network.debug=true"));
    QStringList captured;
    {
        const testsupport::LogCapture log;
        ulvo::announceLoggingCategories();
        captured = log.captured();
    }
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(captured.count(QStringLiteral("ulvo.vantor.network: init ulvo.vantor.network")), 1);
    EXPECT_EQ(captured.count(QStringLiteral("ulvo.vantor.crashreport: init ulvo.vantor.crashreport")), 1);
    EXPECT_EQ(captured.size(), 2);
}
