#include "librarygenerator.h"

#include "librarian/databaseconnectioninterface.h"
#include "librarian/tracks/track.h"

#include <iostream>
#include <random>

namespace libdb
{

namespace
{

const char* const kWords[] = { "love", "night", "deep", "house", "fire", "dream", "city", "light", "soul", "groove",
    "sun", "rain", "heart", "dance", "moon", "wave", "gold", "echo", "storm", "river", "shadow", "summer", "drive",
    "motion", "velvet", "neon", "system", "signal", "garden", "horizon" };
const char* const kGenres[]
    = { "House", "Techno", "Deep House", "Drum & Bass", "Disco", "Funk", "Hip Hop", "Ambient", "Trance", "Electro" };
const char* const kKeys[] = { "Am", "C", "F#m", "Bb", "Ebm", "G" };
constexpr int kImages = 24;
constexpr int kTracksPerTransaction = 5000;

template <typename T, std::size_t N> const T& pick(const T (&list)[N], std::minstd_rand& random)
{
    return list[random() % N];
}

std::string capitalised(std::string word)
{
    if (!word.empty())
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

} // namespace

std::vector<std::shared_ptr<librarian::Track>> generatedTracks(long long first, int count, unsigned seed)
{
    std::vector<std::shared_ptr<librarian::Track>> tracks;
    tracks.reserve(static_cast<std::size_t>(count));
    for (long long number = first; number < first + count; ++number) {
        std::minstd_rand random(seed * 1000003u + static_cast<unsigned>(number));
        auto track = std::make_shared<librarian::Track>();
        const std::string title = capitalised(pick(kWords, random)) + " " + pick(kWords, random)
            + (random() % 3 == 0 ? " " + std::string(pick(kWords, random)) : "");
        const std::string artist = "The " + capitalised(pick(kWords, random)) + "s";
        const std::string album = capitalised(pick(kWords, random)) + " Sessions";
        const std::string name = std::to_string(number) + " " + title + ".mp3";
        track->_path.setValue("Music/" + artist + "/" + album + "/" + name);
        track->_filename.setValue(name);
        track->_title.setValue(title);
        track->_artist.setValue(artist);
        track->_album.setValue(album);
        track->_genre.setValue(pick(kGenres, random));
        if (number % 97 == 0)
            track->_comment.setValue("100% vinyl");
        else if (number % 89 == 0)
            track->_comment.setValue("1000 plays");
        else if (random() % 4 == 0)
            track->_comment.setValue(std::string("Key ") + pick(kKeys, random));
        track->_year.setValue(1970 + static_cast<int>(random() % 54));
        track->_bpm.setValue(80 + static_cast<int>(random() % 100));
        if (random() % 3 != 0)
            track->_bpmAnalyzed.setValue(80.0 + (random() % 10000) / 100.0);
        track->setLength(60 + static_cast<int>(random() % 540));
        track->_key.setValue(static_cast<int>(random() % 24));
        track->_rating.setValue(static_cast<int>(random() % 6));
        track->_fileExtension.setValue("mp3");
        track->_isAnalyzed.setValue(random() % 2 == 0);
        track->_dateImported.setValue(1500000000LL + static_cast<long long>(random() % 200000000));
        track->_fileBytes.setValue(1000000LL + static_cast<long long>(random() % 20000000));
        if (number % 3 == 0) {
            const librarian::Bytes image(64, static_cast<unsigned char>(number % kImages));
            track->setAlbumArt(image);
            track->setAlbumArtHash(librarian::Track::calculateHashForAlbumArt(image));
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

librarian::EErrorCode generateTracks(librarian::DatabaseConnectionInterface& connection, int count, unsigned seed)
{
    long long highest = 0;
    const librarian::EErrorCode found = librarian::Track::getHighestId(connection, highest);
    if (found != librarian::Ok && found != librarian::NullValue)
        return found;
    for (int done = 0; done < count; done += kTracksPerTransaction) {
        auto tracks = generatedTracks(highest + done + 1, std::min(kTracksPerTransaction, count - done), seed);
        librarian::EErrorCode result = connection.beginTransaction();
        if (result != librarian::Ok)
            return result;
        result = librarian::Track::insertMultiplePtr(connection, tracks.begin(), tracks.end());
        if (result == librarian::Ok)
            result = connection.endTransaction();
        if (result != librarian::Ok) {
            if (connection.isInTransaction() && connection.rollbackTransaction() != librarian::Ok)
                std::cerr << "libdb: rolling back the refused tracks failed" << std::endl;
            return result;
        }
    }
    return librarian::Ok;
}

} // namespace libdb
