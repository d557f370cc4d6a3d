#pragma once
// The SVG renderer's logging category "ulvo.svg" (warnings and above by default).

#include <QLoggingCategory>

const QLoggingCategory& log_ulvo_svg();
