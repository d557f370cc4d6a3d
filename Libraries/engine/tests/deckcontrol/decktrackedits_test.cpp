// A title and a rating edited on a deck that plays its track from a real
// library whose edits run as the window's "Metadata update" jobs: the
// library's record takes both at once; the file's title tag waits while the
// deck holds the file (the tag writer needs it alone) and is written once the
// deck lets it go; the rating, which no tag holds, never asks for the file.
// No job fails and no tag write fails meanwhile.

#include "commandrig.h"
#include "tracklibrary.h"

#include "libjobs/browser/librarybrowserjobs.h"
#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "trackdata/metadata/metadatareader.h"

#include "state/translators/integertranslator.h"
#include "testsupport/pumpuntil.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <atomic>
#include <memory>

namespace
{

using deckcontroltest::CommandRig;

class DeckTrackEdits : public deckcontroltest::TwoAnalysedTracks
{
protected:
    void SetUp() override
    {
        TwoAnalysedTracks::SetUp();
        if (!ready())
            return;
        library.controller()->setBrowserJobs(std::make_shared<LibraryBrowserJobs>());
        deck = std::make_unique<CommandRig>(deckcontroltest::CommandRigOptions {}, library.services());
        QObject::connect(library.controller().get(), &LibrarianController::fileMetaDataUpdated,
            [this](const QString&, int, bool written) {
                if (!written)
                    ++failedTagWrites;
            });
        QObject::connect(library.jobs().get(), &JobController::jobFailed, [this] { ++failedJobs; });
    }
    void TearDown() override { deck.reset(); }

    QString taggedTitle(const QString& path) const
    {
        const auto file = std::make_shared<ulvoFileFactory>(false)->createFile(path.toStdString(), false);
        MetaData tags;
        if (!file->open(ulvoFile::binary | ulvoFile::in) || !MetaDataReader::loadMetadata(file, tags, 0))
            return QStringLiteral("(unread)");
        return tags.text(MetaData::Title);
    }
    std::shared_ptr<librarian::Track> record(const QString& path) const
    {
        return library.librarian()->findTrackByPath(path.toStdString());
    }
    static QByteArray digest(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                              : QByteArray();
    }
    // Runs the deck's idle side (which lets go of old readers) until `done`.
    bool pumpDeckUntil(const std::function<bool()>& done) const
    {
        return testsupport::pumpUntil([&] {
            (void)deck->events();
            return done();
        });
    }

    std::unique_ptr<CommandRig> deck;
    std::atomic<int> failedTagWrites { 0 };
    int failedJobs = 0;
};

TEST_F(DeckTrackEdits, TheLibraryTakesTheEditsAtOnceAndTheFileItsTitleOnceTheDeckLetsItGo)
{
    if (!ready())
        return;
    const QString before = taggedTitle(first);
    ASSERT_NE(before, QStringLiteral("(unread)"));
    ASSERT_TRUE(deck->load(first));

    deck->setText("SongName", QStringLiteral("Edited On The Deck"));
    ASSERT_TRUE(pumpDeckUntil([&] {
        const auto stored = record(first);
        return stored && stored->_title.getValue() == "Edited On The Deck"
            && library.controller()->deferredTagCount() == 1;
    })) << record(first)->_title.getValue();
    EXPECT_EQ(deck->text("SongName"), QStringLiteral("Edited On The Deck"));

    // The rating: the record only, the file is not even opened.
    const QByteArray bytes = digest(first);
    deck->as<IntegerTranslator>(deck->track("Rating"))->setUnnormalized(80);
    ASSERT_TRUE(pumpDeckUntil([&] {
        const auto stored = record(first);
        return stored && !stored->_rating.isNull() && stored->_rating.getValue() == 80;
    }));
    ASSERT_TRUE(library.waitForSaves());
    library.controller()->waitForEdits();
    EXPECT_EQ(digest(first), bytes);
    EXPECT_EQ(taggedTitle(first), before) << "the deck still holds the file";
    EXPECT_EQ(library.controller()->deferredTagCount(), 1u);

    // Another track onto the deck: the first file is let go and takes its title.
    ASSERT_TRUE(deck->load(second));
    ASSERT_TRUE(pumpDeckUntil([&] {
        return library.controller()->deferredTagCount() == 0
            && taggedTitle(first) == QStringLiteral("Edited On The Deck");
    })) << taggedTitle(first).toStdString();
    ASSERT_TRUE(library.waitForSaves());
    library.controller()->waitForEdits();
    EXPECT_EQ(failedJobs, 0);
    EXPECT_EQ(failedTagWrites.load(), 0);
    EXPECT_EQ(record(first)->_rating.getValue(), 80);
}

} // namespace
