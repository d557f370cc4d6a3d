// Full tag reads of 1 000 tagged mp3 files through the program's files
// against the tag library opening the same files by name, in the same run
// (warm: the files are read once before timing).
#include "trackdata/metadata/metadatareader.h"

#include "ulvo/filefactory.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kFiles = 1000;

void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const std::string& text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag->addFrame(frame);
}

// Two seconds of a tone at 192 kbit/s, tagged as a library's files are.
const std::vector<std::string>& taggedFiles()
{
    static QTemporaryDir folder;
    static const std::vector<std::string> paths = [] {
        const QString base = folder.filePath("base.mp3");
        if (QProcess::execute("ffmpeg",
                { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                    "-ac", "2", "-b:a", "192k", "-id3v2_version", "0", base })
            != 0)
            std::abort();
        std::vector<std::string> made;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = folder.filePath(QStringLiteral("track%1.mp3").arg(i));
            QFile::copy(base, path);
            TagLib::MPEG::File file(path.toUtf8().constData());
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            tag->setTitle(TagLib::String("Track " + std::to_string(i)));
            tag->setArtist("Some Artist");
            tag->setAlbum("Some Album");
            tag->setGenre("House");
            tag->setComment("Bought on vinyl");
            tag->setTrack(static_cast<unsigned int>(i % 20 + 1));
            tag->setYear(2020);
            addTextFrame(tag, "TBPM", std::to_string(120 + i % 20));
            addTextFrame(tag, "TKEY", "Am");
            addTextFrame(tag, "TPUB", "Label");
            file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
            made.push_back(path.toStdString());
        }
        return made;
    }();
    return paths;
}

void BM_FullTagReadThroughProgramFiles(benchmark::State& state)
{
    const std::vector<std::string>& paths = taggedFiles();
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    auto readAll = [&] {
        for (const std::string& path : paths) {
            const ulvo::refptr<ulvoFile> file = factory->createFile(path, false);
            MetaData metaData;
            if (!file->open(ulvoFile::binary | ulvoFile::in)
                || !MetaDataReader::loadMetadata(file, metaData, MetaData::kAllFields))
                std::abort();
            benchmark::DoNotOptimize(metaData.text(MetaData::Bpm).size());
        }
    };
    readAll();
    for (auto _ : state)
        readAll();
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FullTagReadThroughProgramFiles)->Unit(benchmark::kMillisecond);

// The reference: the tag library opening each file by name and reading its
// generic tag and audio properties.
void BM_TagLibReadByName(benchmark::State& state)
{
    const std::vector<std::string>& paths = taggedFiles();
    auto readAll = [&] {
        for (const std::string& path : paths) {
            const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
            if (ref.isNull())
                std::abort();
            const TagLib::Tag* tag = ref.tag();
            benchmark::DoNotOptimize(tag->title().size() + tag->artist().size() + tag->album().size()
                + tag->genre().size() + tag->comment().size() + tag->track() + tag->year());
            const TagLib::AudioProperties* properties = ref.audioProperties();
            benchmark::DoNotOptimize(properties->lengthInMilliseconds() + properties->bitrate()
                + properties->sampleRate() + properties->channels());
        }
    };
    readAll();
    for (auto _ : state)
        readAll();
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TagLibReadByName)->Unit(benchmark::kMillisecond);

} // namespace
