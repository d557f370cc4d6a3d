// libFuzzer target: drive export databases as anyone may write them, read
// from a memory file. Every table is counted and read whole; nothing may
// crash, hang or grow without bound.
#include "foreign/formats/pdbreader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!buffer->open(QIODevice::ReadOnly))
        return 0;
    PDBReader reader(std::move(buffer));
    static_cast<void>(reader.getReadCounter());
    std::vector<PDBTrack> tracks;
    reader.readTracks(tracks, 0, PDBReader::kToTheEnd);
    std::vector<PDBGenre> genres;
    reader.readGenres(genres, 0, PDBReader::kToTheEnd);
    std::vector<PDBArtist> artists;
    reader.readArtists(artists, 0, PDBReader::kToTheEnd);
    std::vector<PDBAlbum> albums;
    reader.readAlbums(albums, 0, PDBReader::kToTheEnd);
    std::vector<PDBLabel> labels;
    reader.readLabels(labels, 0, PDBReader::kToTheEnd);
    std::vector<PDBKey> keys;
    reader.readKeys(keys, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylist> playlists;
    reader.readPlaylists(playlists, 0, PDBReader::kToTheEnd);
    std::vector<PDBPlaylistItem> items;
    reader.readPlaylistItems(items, 0, PDBReader::kToTheEnd);
    std::vector<PDBArtwork> artwork;
    reader.readArtwork(artwork, 0, PDBReader::kToTheEnd);
    // A row's strings come from the file: no string is longer than the file.
    for (const PDBTrack& track : tracks)
        if (track.title.size() > static_cast<int>(size) || track.filePath.size() > static_cast<int>(size))
            __builtin_trap();
    return 0;
}
