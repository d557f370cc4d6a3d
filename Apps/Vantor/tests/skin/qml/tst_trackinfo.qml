import QtQuick 2.9
import QtTest 1.2
import "qrc:/Skins/KS05/Components/ControlPanel/Decks/TrackDeck/TrackInfo"

// The deck's title and artist lines come from file tags: a tag that looks
// like markup is shown as it stands.
Item {
    id: top
    width: 800
    height: 200

    Component { id: info; TrackInfo { deck: 1; width: 700 } }
    Text { id: plain; textFormat: Text.PlainText; visible: false }

    TestCase {
        name: "TrackInfo"
        when: windowShown

        // Whether `line` shows `text` letter for letter.
        function showsAsItStands(line, text) {
            plain.font = line.font
            plain.text = text
            return line.text === text && Math.abs(line.contentWidth - plain.contentWidth) < 0.5
        }

        function test_tagsThatLookLikeMarkupShowAsTheyStand() {
            var title = "<b>Hit</b> &amp; <i>Run</i>"
            var artist = "<font size=\"7\">Big</font>"
            SkinState.twoState("/Engine/Deck1/Track/SongLoaded", true)
            SkinState.text("/Engine/Deck1/Track/SongName", title)
            SkinState.text("/Engine/Deck1/Track/ArtistName", artist)
            var item = createTemporaryObject(info, top)
            // The title line stands in its row (with its editor), the artist line below.
            var titleLine = item.children[0].children[0]
            compare(titleLine.objectName, "trackTitle1")
            verify(showsAsItStands(titleLine, title), titleLine.text)
            verify(showsAsItStands(item.children[1], artist), item.children[1].text)
        }
    }
}
