#pragma once
// The interface's values in the platform settings store, read with checks:
// the store is a file the user can edit, so a value of the wrong kind, a
// rectangle no screen has, a state Qt does not know or a name that would
// lead out of its folder is passed over with a warning and the default used.
// A store file larger than kMaxStoreBytes is not read at all.

#include <QMargins>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

class QSettings;

namespace GuiSettings
{

constexpr qint64 kMaxStoreBytes = 1024 * 1024;
// The largest coordinate and size of a stored window rectangle.
constexpr int kMaxCoordinate = 32767;
// The longest remembered skin, scheme or language name.
constexpr int kMaxNameLength = 200;

// Whether the store's file (when it has one) is small enough to read.
bool isReadable(const QSettings& settings);

// The value of `key`, or `fallback` when absent or the store is not readable.
QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback = QVariant());

// A window rectangle: a valid QRect within ±kMaxCoordinate; none otherwise.
std::optional<QRect> geometryFrom(const QVariant& value);
// `rect` (a window's client area) moved, and shrunk where it is larger, so
// that it lies whole on one of the screens' available areas together with
// the window manager's `frame` around it: the screen the framed window covers
// most, else the first (the primary). A place stored on a larger or another
// screen comes back where it can be reached, title bar included; a frame
// larger than the area keeps its top-left corner on it. `rect` itself when
// there is no screen.
QRect wholeOnAScreen(const QRect& rect, const QVector<QRect>& screens, const QMargins& frame = QMargins());
// The available areas of the application's screens, the primary first.
QVector<QRect> screenAreas();
// A window state: the strongest of full screen (4), maximized (2) and
// minimized (1) that the stored bits hold, else 0.
int windowStateFrom(const QVariant& value);
// A remembered name used as a file or folder name: a text of at most
// kMaxNameLength characters without "/", "\", control characters, not "." or
// ".."; `fallback` otherwise (the empty text is `fallback` without a warning).
QString plainNameFrom(const QVariant& value, const QString& fallback);
// Whether `name` passes the rule of plainNameFrom.
bool isPlainName(const QString& name);

} // namespace GuiSettings
