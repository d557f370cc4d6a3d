#include "ulvo/logging.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace
{

QStringList s_captured;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    s_captured << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
}

} // namespace

TEST(Logging, AccessorsReturnOneObjectWithTheirName)
{
    EXPECT_EQ(&log_vantor(), &log_vantor());
    EXPECT_STREQ(log_vantor().categoryName(), "ulvo.vantor");
    EXPECT_STREQ(log_vantor_jobcontroller_idempotent().categoryName(), "ulvo.vantor.jobcontroller.idempontent");
    EXPECT_STREQ(
        log_vantor_controller_rekordbox_import_job().categoryName(), "ulvo.vantor.jobcontroller.rekordboximport");
    EXPECT_STREQ(log_vantor_engine_playcuecontrol().categoryName(), "ulvo.vantor.engine.playcue");
    EXPECT_STREQ(log_thread().categoryName(), "ulvo.thread");
    EXPECT_EQ(ulvo::vantorLoggingCategories().size(), 32u);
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
    s_captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    ulvo::announceLoggingCategories();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(s_captured.count(QStringLiteral("ulvo.vantor.network init ulvo.vantor.network")), 1);
    EXPECT_EQ(s_captured.count(QStringLiteral("ulvo.vantor.crashreport init ulvo.vantor.crashreport")), 1);
    EXPECT_EQ(s_captured.size(), 2);
}
