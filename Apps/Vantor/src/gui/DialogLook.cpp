#include "gui/DialogLook.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/colortranslator.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace DialogLook
{
namespace
{

QColor schemeColour(const StateMap* map, const char* path, const char* fallback)
{
    if (map) {
        const ulvo::refptr<Property> property = map->findProperty(path);
        const ulvo::refptr<Translator> holder = property ? property->translator() : nullptr;
        if (auto* colour = dynamic_cast<ColorTranslator*>(holder.get()))
            if (colour->color().isValid())
                return colour->color();
    }
    return QColor(QLatin1String(fallback));
}

} // namespace

Colours schemeColours(const StateMap* map)
{
    Colours colours;
    colours.background = schemeColour(map, "/Scheme/Default/Dialog/Background", "#323337");
    colours.text = schemeColour(map, "/Scheme/Default/Dialog/Text", "#ffffff");
    colours.field = schemeColour(map, "/Scheme/Meter/Background", "#1d1e21");
    colours.accent = schemeColour(map, "/Scheme/MainWindow/ControlPanel/TopHighlight", "#01ea71");
    colours.textOnAccent = QColor(QStringLiteral("#101113"));
    return colours;
}

QPalette paletteOf(const Colours& colours)
{
    QPalette palette;
    const QColor dim = colours.text.darker(160);
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, colours.background);
        palette.setColor(group, QPalette::WindowText, colours.text);
        palette.setColor(group, QPalette::Base, colours.field);
        palette.setColor(group, QPalette::AlternateBase, colours.background);
        palette.setColor(group, QPalette::Text, colours.text);
        palette.setColor(group, QPalette::Button, colours.background.lighter(125));
        palette.setColor(group, QPalette::ButtonText, colours.text);
        palette.setColor(group, QPalette::ToolTipBase, colours.background);
        palette.setColor(group, QPalette::ToolTipText, colours.text);
        palette.setColor(group, QPalette::Highlight, colours.accent);
        palette.setColor(group, QPalette::HighlightedText, colours.textOnAccent);
        palette.setColor(group, QPalette::Link, colours.accent);
        palette.setColor(group, QPalette::PlaceholderText, dim);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, colours.background);
    palette.setColor(QPalette::Disabled, QPalette::Base, colours.field);
    palette.setColor(QPalette::Disabled, QPalette::Button, colours.background);
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, dim);
    return palette;
}

void apply(QWidget& dialog, const Colours& colours)
{
    // A widget's own style would not reach its children: the program's only
    // widgets are its dialogs, so the application's style is Fusion.
    if (QApplication::style() && QApplication::style()->objectName() != QLatin1String("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    dialog.setPalette(paletteOf(colours));
    dialog.setAutoFillBackground(true);
}

} // namespace DialogLook
