#pragma once
// What the tests of the drives view and of the window's pages, boxes and
// menus read beside the probe's own report (probeSkinWith): the note an
// ejected drive leaves, each drive row
// with its lists and its crates' name box, the collection's crates (the one marked as shown too) and their name box,
// the iTunes section, the track list's title, every job the status bar showed since the start (kept in probe.memo), the
// about page, the tooltip the window would show, the lists' menus; and F8, which stands in for a controller button on
// deck 1's instant doubling
// ("/Engine/Deck1/InstantDouble/Sync").

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace guitest
{

inline const QByteArray& windowProbeReport()
{
    static const QByteArray code = R"(
        function rowsOf(tree) {
            var rows = []
            for (var k = 0; tree && tree.visible && k < tree.rowCount; ++k)
                rows.push({ title: tree.data(k, "display"), count: tree.data(k, "trackCount"),
                            at: place(tree, 60, k * tree.itemHeight + tree.itemHeight / 2),
                            marked: tree.showCurrent && tree.currentIndex === k })
            return rows
        }
        var dv = find(skin.item, "deviceView")
        out.driveRows = []
        for (var q = 0; dv && q < dv.drives.count; ++q) {
            var row = dv.drives.itemAt(q)
            out.driveRows.push({ path: row.path, name: row.name, open: row.open, at: place(row.header, 80, 11),
                                 fold: place(row.header, 9, 11), menu: row.menu.opened,
                                 crates: rowsOf(row.cratesTree), playlists: rowsOf(row.playlistsTree),
                                 cratePrompt: { shown: row.cratesTree.prompt.opened, title: row.cratesTree.prompt.title } })
        }
        var ejectedNote = find(skin.item, "ejectedNote")
        out.ejectedNote = ejectedNote && ejectedNote.visible ? ejectedNote.text : null
        out.crates = rowsOf(find(skin.item, "cratesView"))
        var iTunes = find(skin.item, "iTunesView")
        var iTunesSection = iTunes
        while (iTunesSection && iTunesSection.heading === undefined)
            iTunesSection = iTunesSection.parent
        out.iTunes = { rows: rowsOf(iTunes), heading: place(iTunesSection.heading, 60, 11), open: iTunesSection.open }
        var namePrompt = find(skin.item, "cratesView").prompt
        out.cratePrompt = { shown: namePrompt.opened, title: namePrompt.title }
        out.playlistMenu = find(skin.item, "playlistsView").menu.opened
        out.title = find(skin.item, "browserDatabase").searchBar.title
        var bar = find(skin.item, "statusBar")
        if (!probe.memo.jobs) {
            probe.memo.jobs = []
            var note = function() {
                for (var j = 0; j < bar.liveJobs.length; ++j) {
                    var seen = bar.liveJobs[j].kind + " " + bar.liveJobs[j].title
                    if (probe.memo.jobs.indexOf(seen) < 0)
                        probe.memo.jobs.push(seen)
                }
            }
            bar.liveJobsChanged.connect(note)
            note()
        }
        out.seenJobs = probe.memo.jobs
        out.aboutButton = place(find(skin.item, "aboutButton"), 20, 10)
        var about = find(skin.item, "about")
        out.about = { shown: about.visible, close: place(find(about, "aboutClose"), 12, 10),
                      title: find(about, "aboutTitle").text }
        var tip = typeof VantorGUI !== "undefined" && VantorGUI ? VantorGUI.tooltipItem : null
        out.tooltip = tip ? (tip.title !== undefined && tip.title.length > 0 ? tip.title : String(tip.text)) : null
        out.tooltipShown = find(skin.item, "tooltip") !== null && find(skin.item, "tooltip").visible
        out.deck2 = { load: text("/Engine/Deck2/LoadToDeck"), loaded: text("/Engine/Deck2/Track/SongLoaded"),
                      at: place(find(skin.item, "trackDeck2"), 120, 80) }
        out.picker = { shown: text("/GUI/ShowRemoteDeckPicker"),
                       answer: text("/Client/Librarian/DevicesController/RemoteDeckPickerInformation") }
        var pickerOn = Vantor.getProperty("/GUI/ShowRemoteDeckPicker")
        out.picker.on = pickerOn && pickerOn.translator ? pickerOn.translator.state === true : false
)";
    return code;
}

// The first drive row of a report.
inline QJsonObject driveOf(const QJsonObject& report)
{
    return report.value(QStringLiteral("driveRows")).toArray().at(0).toObject();
}

// The row titled `title` of a list of tree rows (empty when none).
inline QJsonObject rowTitled(const QJsonArray& rows, const QString& title)
{
    for (const QJsonValue& row : rows)
        if (row.toObject().value(QStringLiteral("title")).toString() == title)
            return row.toObject();
    return {};
}

inline const QByteArray& windowProbeItems()
{
    static const QByteArray items = R"(
    Shortcut {
        sequence: "F8"
        context: Qt.ApplicationShortcut
        onActivated: {
            var sync = Vantor.getProperty("/Engine/Deck1/InstantDouble/Sync")
            if (sync && sync.translator) {
                sync.translator.state = true
                sync.translator.state = false
            }
        }
    }
)";
    return items;
}

} // namespace guitest
