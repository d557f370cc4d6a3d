#pragma once
// The plug-in's logging category "ulvo.quick" (warnings and above by default).

#include <QLoggingCategory>

const QLoggingCategory& log_quick();
