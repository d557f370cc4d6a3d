// Category columns and the attribute tables "MetaData" and
// "MetaDataInteger" on real library files.
#include "tracktestsupport.h"

#include "librarian/tracks/metadata.h"

#include <QDateTime>

using namespace librarian;

namespace
{

class CategoryColumns : public tracktest::TrackTest
{
protected:
    void SetUp() override
    {
        database = trackLibrary("Library");
        connection = meta(database);
        track = stored(*connection, "Music/a.mp3", "Title");
    }

    std::shared_ptr<Database> database;
    std::shared_ptr<DatabaseConnectionInterface> connection;
    std::shared_ptr<Track> track;
};

TEST_F(CategoryColumns, EmptyTextIsNullAndStoredAsNull)
{
    track->_comment.setValue("");
    EXPECT_TRUE(track->_comment.isNull());
    EXPECT_TRUE(isBlank(track->_comment.getValueAsVariant()));
    EXPECT_TRUE(track->_comment.hasChanged());
    ASSERT_EQ(track->_comment.saveReferencedValue(*connection), Ok);
    EXPECT_EQ(librariantest::sqliteCli(metaFile(database),
                  "SELECT COUNT(*), SUM(text IS NULL) FROM MetaData WHERE type = 5 AND id = "
                      + QString::number(track->_id.getValue())),
        "1|1")
        << "the row is replaced, not added";

    MetaDataTextColumn reread(track->_id, MetaData::kReferenceNames, MetaDataComment);
    reread.setValue("something");
    ASSERT_EQ(reread.retrieveFromDatabase(*connection), Ok);
    EXPECT_TRUE(reread.isNull());
}

TEST_F(CategoryColumns, ReadingWithoutARow)
{
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM MetaDataInteger", {}), Ok);
    ASSERT_EQ(connection->executeQueryWithBindingsNoResult("DELETE FROM MetaData", {}), Ok);
    MetaDataTextColumn text(track->_id, MetaData::kReferenceNames, MetaDataTitle);
    MetaDataIntegerColumn number(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerRating);
    MetaDataIntegerFlagColumn flag(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerIsMetadataRead);
    MetaDataDateColumn date(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerDateCreated);
    number.setValue(4);
    EXPECT_EQ(text.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(number.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(flag.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(date.retrieveFromDatabase(*connection), Ok);
    EXPECT_TRUE(text.isNull());
    EXPECT_FALSE(number.isNull());
    EXPECT_EQ(number.getValue(), 0);
    EXPECT_FALSE(flag.isNull());
    EXPECT_FALSE(flag.getValue());
    EXPECT_TRUE(date.isNull()) << "a date keeps its null state";
    EXPECT_EQ(date.getValue(), 0);
    EXPECT_EQ(date.getValueAsString(), "");
}

TEST_F(CategoryColumns, DatesAreReadAsTheLibrarysLocalDateText)
{
    const long long seconds = 1700000000;
    track->_dateCreated.setValue(seconds);
    track->_timeLastPlayed.setValue(seconds);
    ASSERT_EQ(track->update(false, *connection), Ok);
    EXPECT_EQ(track->_dateCreated.getValueAsString(), "") << "the text is that of the last read";

    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    MetaDataDateColumn date(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerDateCreated);
    ASSERT_EQ(date.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(date.getValue(), seconds);
    EXPECT_EQ(date.getValueAsString(), local.toString("dd/MM/yyyy").toStdString());
    MetaDataTimeColumn time(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerTimeLastPlayed);
    ASSERT_EQ(time.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(time.getValueAsString(), local.toString("dd/MM/yyyy HH:mm").toStdString());

    librarian->setDateFormatString("%Y");
    ASSERT_EQ(date.retrieveFromDatabase(*connection), Ok);
    EXPECT_EQ(date.getValueAsString(), local.toString("yyyy").toStdString()) << "the format is bound per read";
}

TEST_F(CategoryColumns, ChangedMarksAndNullState)
{
    MetaDataIntegerColumn rating(track->_id, MetaDataInteger::kReferenceNames, MetaDataIntegerRating);
    rating.setValue(0);
    EXPECT_TRUE(rating.hasChanged()) << "the same value still marks";
    rating.resetHasChanged();
    rating.setValueNull();
    EXPECT_TRUE(rating.isNull());
    EXPECT_TRUE(rating.hasChanged());
    rating.resetHasChanged();
    rating.setValueNull();
    EXPECT_FALSE(rating.hasChanged());
    EXPECT_EQ(rating.getValueAsString(), "0") << "the stored number, not an empty text";
    EXPECT_EQ(rating.setValueFromVariant(std::string("x")), WrongValueType);
}

TEST_F(CategoryColumns, CategoriesOfListPositionsAndAttributes)
{
    struct Case {
        ColumnValue category;
        EErrorCode result;
        ColumnValue after;
    };
    for (const Case& c : { Case { 5LL, Ok, 5LL }, { 5, Ok, 5LL }, { std::string("5"), WrongValueType, 0LL },
             { std::monostate {}, NullValue, 0LL } }) {
        ListPositionColumn position(track->_id, MetaData::kReferenceNames, 0LL);
        EXPECT_EQ(position.setCategoryAsVariant(c.category), c.result);
        EXPECT_EQ(position.getCategoryAsVariant(), c.after);
    }
    MetaDataTextColumn title(track->_id, MetaData::kReferenceNames, MetaDataTitle);
    EXPECT_EQ(title.setCategoryAsVariant(5LL), WrongValueType);
    EXPECT_EQ(title.getCategoryAsVariant(), ColumnValue(1));
    for (const ValueBase* column : track->columns()) {
        if (column->isReference()) {
            EXPECT_EQ(column->requiresExactMatch(), column == &track->_key) << "only the key is matched exactly";
        }
    }
}

TEST_F(CategoryColumns, RemovingOneCategoryLeavesTheOthers)
{
    stored(*connection, "Music/b.mp3", "B");
    ASSERT_EQ(MetaDataInteger::removeAllOfType(*connection, MetaDataIntegerRating), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 5"), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 4"), 2);
    ASSERT_EQ(MetaData::remove(*connection, { track->_id.getValue() }), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData WHERE id = " + std::to_string(track->_id.getValue())), 0);
}

TEST_F(CategoryColumns, AvailabilityOfTracksOfThisLibraryOnly)
{
    auto other = stored(*connection, "Music/b.mp3");
    EXPECT_EQ(MetaData::updateAvailablibilityStateOfTracksUniversalIds(*connection, { 999999 }, false), Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData WHERE type = 16 AND text = 0"), 0);
    ASSERT_EQ(MetaData::updateAvailablibilityStateOfTracksUniversalIds(
                  *connection, { 999999, other->getUniversalId() }, false),
        Ok);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaData WHERE type = 16 AND text = 0"), 1);
    std::vector<long long> unanalyzed;
    ASSERT_EQ(MetaData::findAllUnanalyzed(*connection, unanalyzed), Ok);
    EXPECT_EQ(unanalyzed.size(), 2u) << "availability does not touch the analysed flag";
}

TEST_F(CategoryColumns, UnanalyzedTracksHoldZeroOrNull)
{
    auto analysed = stored(*connection, "Music/b.mp3");
    analysed->_isAnalyzed.setValue(true);
    auto zero = stored(*connection, "Music/c.mp3");
    zero->_isAnalyzed.setValue(false);
    ASSERT_EQ(analysed->update(false, *connection), Ok);
    ASSERT_EQ(zero->update(false, *connection), Ok);
    std::vector<long long> ids;
    ASSERT_EQ(MetaData::findAllUnanalyzed(*connection, ids), Ok);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<long long> { track->_id.getValue(), zero->_id.getValue() }));
}

TEST_F(CategoryColumns, DistinctValuesOfOneCategory)
{
    track->_artist.setValue("B");
    ASSERT_EQ(track->update(false, *connection), Ok);
    stored(*connection, "Music/b.mp3", "", "A");
    stored(*connection, "Music/c.mp3", "", "B");
    std::vector<ColumnValue> values;
    ASSERT_EQ(MetaData::getUniqueValues(*connection, MetaDataArtist, OrderDescending, values), Ok);
    EXPECT_EQ(values, (std::vector<ColumnValue> { std::string("B"), std::string("A") }));
    values.clear();
    ASSERT_EQ(MetaData::getUniqueValues(*connection, MetaDataArtist, OrderAscending, values), Ok);
    EXPECT_EQ(values, (std::vector<ColumnValue> { std::string("A"), std::string("B") }));
    values.clear();
    EXPECT_EQ(MetaData::getUniqueValues(*connection, 2LL, OrderAscending, values), WrongValueType);
    EXPECT_EQ(MetaData::getUniqueValues(*connection, std::monostate {}, OrderAscending, values), NullValue);
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(MetaDataInteger::getUniqueValues(*connection, MetaDataIntegerKey, OrderAscending, values), Ok);
    EXPECT_EQ(values, (std::vector<ColumnValue> { -1LL }));
}

TEST_F(CategoryColumns, ARowOfACategoryOutsideTheTrackRecord)
{
    const long long id = track->_id.getValue();
    const auto rows = [this, id] {
        return count(database, "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 13 AND id = " + std::to_string(id));
    };
    std::optional<long long> value = 5;
    ASSERT_EQ(MetaDataInteger::findValue(*connection, id, MetaDataIntegerAnalysisFailedFile, value), Ok);
    EXPECT_FALSE(value.has_value()) << "no row";
    EXPECT_EQ(MetaDataInteger::removeValue(*connection, id, MetaDataIntegerAnalysisFailedFile), Ok)
        << "removing what is not there";

    // Written, then replaced: one row, the last value; 64-bit values whole.
    for (const long long written : { -7LL, 0x7fffffff12345678LL }) {
        ASSERT_EQ(MetaDataInteger::saveValue(*connection, id, MetaDataIntegerAnalysisFailedFile, written), Ok);
        ASSERT_EQ(MetaDataInteger::findValue(*connection, id, MetaDataIntegerAnalysisFailedFile, value), Ok);
        EXPECT_EQ(value, written);
        EXPECT_EQ(rows(), 1);
    }

    // The track record neither reads nor writes it, nor loses it when saved.
    track->_rating.setValue(3);
    ASSERT_EQ(track->update(false, *connection), Ok);
    EXPECT_EQ(rows(), 1);
    ASSERT_EQ(MetaDataInteger::findValue(*connection, id, MetaDataIntegerRating, value), Ok);
    EXPECT_EQ(value, 3) << "the same read serves the record's categories";

    ASSERT_EQ(MetaDataInteger::removeValue(*connection, id, MetaDataIntegerAnalysisFailedFile), Ok);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM MetaDataInteger WHERE type = 5 AND id = " + std::to_string(id)), 1)
        << "the other categories stay";

    // A row for a track that is not there breaks the foreign key.
    EXPECT_NE(MetaDataInteger::saveValue(*connection, id + 1000, MetaDataIntegerAnalysisFailedFile, 1), Ok);
}

TEST_F(CategoryColumns, OneRowPerTrackAndCategory)
{
    MetaData row;
    row._id.setValue(track->_id.getValue());
    row._type.setValue(MetaDataTitle);
    row._text.setValue("again");
    EXPECT_EQ(row.save(*connection), ConstraintViolation);
    ASSERT_EQ(row.update(*connection), Ok);
    std::vector<std::shared_ptr<MetaData>> rows;
    ASSERT_EQ(MetaData::findAll(*connection, rows), Ok);
    EXPECT_EQ(rows.size(), 14u) << "every text category of the column list";
}

} // namespace
